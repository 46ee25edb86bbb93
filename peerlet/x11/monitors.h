// SPDX-License-Identifier: Apache-2.0
// The monitors of the X screen, each with a display id that stays the same
// for the same monitor while the server runs. Private to peerlet/x11.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <xcb/randr.h>

#include "peerlet/display_id.h"
#include "peerlet/x11/checked_connection.h"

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

// Names of atoms already asked for. An atom keeps its name for as long as
// the server runs, so a cache kept for one connection is never stale.
using AtomNames = std::unordered_map<std::uint32_t, std::string>;

// RandR monitors in the server's order; without them, the whole root window.
// Monitor names are looked up in `names` first and added to it; only atoms
// it lacks cost a round trip. Throws PlatformError when the connection breaks.
std::vector<Monitor> readMonitors(const Connection& connection, AtomNames* names = nullptr);
// The same in two steps, so that the question can be sent ahead of its use.
// Nothing is asked where the server has no RandR monitors.
using MonitorsAsked = ::x11::Asked<xcb_randr_get_monitors_cookie_t>;
MonitorsAsked askMonitors(const Connection& connection);
std::vector<Monitor> monitorsFrom(const Connection& connection, MonitorsAsked asked,
                                  AtomNames* names = nullptr);

// The index of the main display among `monitors` (not empty): the first one
// RandR marks primary, else the first one listed. Its top-left corner is the
// origin of pointer positions.
std::size_t mainMonitor(const std::vector<Monitor>& monitors);

// The root window's current size.
struct ScreenSize {
    std::int32_t width = 0, height = 0;
};
ScreenSize readScreenSize(const Connection& connection);
// The same in two steps, so that the question shares a round trip.
::x11::Asked<xcb_get_geometry_cookie_t> askScreenSize(const Connection& connection);
ScreenSize screenSize(const Connection& connection, ::x11::Asked<xcb_get_geometry_cookie_t> asked);

}  // namespace peerlet::x11
