// SPDX-License-Identifier: Apache-2.0
// The monitors of the X screen, each with a display id that stays the same
// for the same monitor while the server runs. Private to peerlet/x11.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "peerlet/display_id.h"
#include "peerlet/x11/connection.h"

namespace peerlet::x11 {

struct Monitor {
    std::uint32_t displayId = 0;
    std::string name;
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // root coordinates, pixels
    bool primary = false;  // as RandR marks it; the whole screen is primary
};

// The name the whole screen goes by when the server lists no monitors.
inline constexpr std::string_view kWholeScreenName = "root";

using peerlet::displayIdForName;

// RandR monitors in the server's order; without them, the whole root window.
// Throws PlatformError when the connection breaks.
std::vector<Monitor> readMonitors(const Connection& connection);

// The root window's current size.
struct ScreenSize {
    std::int32_t width = 0, height = 0;
};
ScreenSize readScreenSize(const Connection& connection);

}  // namespace peerlet::x11
