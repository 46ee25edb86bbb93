// SPDX-License-Identifier: Apache-2.0
// The input port where no backend can serve: a Wayland session whose
// compositor offers no way to synthesise input. Posting is never allowed, so
// every posting request refuses with the permission code instead of
// answering ok for events that go nowhere.
#pragma once

#include <memory>

#include "pokelet/platform.h"

namespace pokelet {

std::unique_ptr<InputPlatform> makeRefusingInputPlatform();

}  // namespace pokelet
