// SPDX-License-Identifier: Apache-2.0
// The capture port where no backend can serve: a Wayland session whose
// compositor offers no way to copy the screen. Recording is never allowed, so
// every capture refuses with the permission code instead of answering with a
// black image.
#pragma once

#include <memory>

#include "peerlet/platform.h"

namespace peerlet {

std::unique_ptr<CapturePlatform> makeRefusingCapturePlatform();

}  // namespace peerlet
