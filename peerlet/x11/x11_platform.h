// SPDX-License-Identifier: Apache-2.0
// The capture port on an X11 display, through libxcb. The display is the one
// every X client of this session would use; without one, the screen-recording
// preflight reads false.
#pragma once

#include <functional>
#include <memory>

#include "peerlet/platform.h"
#include "x11/connection.h"

namespace peerlet::x11 {

// True when the X server is Xwayland: it has the XWAYLAND extension, or
// WAYLAND_DISPLAY is set and the server's outputs are Xwayland's. Such a
// server shows only its own clients, so the preflight reads false.
bool isXwayland(const x11support::Connection& connection);
using XwaylandCheck = std::function<bool(const x11support::Connection&)>;

std::unique_ptr<CapturePlatform> makeCapturePlatform(XwaylandCheck xwayland = isXwayland);

}  // namespace peerlet::x11
