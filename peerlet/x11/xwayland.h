// SPDX-License-Identifier: Apache-2.0
// Telling Xwayland from a real X server, and a capture port whose check can
// be replaced in tests. Private to peerlet/x11 and its tests.
#pragma once

#include <functional>
#include <memory>

#include "peerlet/platform.h"
#include "x11/connection.h"

namespace peerlet::x11 {

// True when the X server is Xwayland: it has the XWAYLAND extension, or
// WAYLAND_DISPLAY is set and the server's outputs are Xwayland's. Such a
// server shows only its own clients, so the preflight reads false.
bool isXwayland(const ::x11::Connection& connection);
using XwaylandCheck = std::function<bool(const ::x11::Connection&)>;

std::unique_ptr<CapturePlatform> makeCapturePlatform(XwaylandCheck xwayland);

}  // namespace peerlet::x11
