// SPDX-License-Identifier: Apache-2.0
// The capture port on an X11 display, through libxcb. The display is the one
// every X client of this session would use; without one, the screen-recording
// preflight reads false.
#pragma once

#include <memory>

#include "peerlet/platform.h"

namespace peerlet::x11 {

std::unique_ptr<CapturePlatform> makeCapturePlatform();

}  // namespace peerlet::x11
