// SPDX-License-Identifier: Apache-2.0
// Every window inside the top-level windows, with the process the server
// knows as its client: a window of one process may sit inside another's (an
// XEmbed tray icon, `xterm -into`, `tabbed`, a client in a frame). The walk is
// bounded, since it runs while the server is grabbed. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "peerlet/x11/connection.h"
#include "peerlet/x11/nested.h"

namespace peerlet::x11 {

// Levels below a top-level, windows inside one top-level, and windows in all,
// past which a walk stops; what it did not reach is unknown.
inline constexpr std::size_t kMaxNestingDepth = 16;
inline constexpr std::size_t kMaxNestedWindows = 512;
inline constexpr std::size_t kMaxWalkedWindows = 8192;

struct Descendant {
    xcb_window_t window = XCB_WINDOW_NONE;
    std::int32_t parent = -1;  // its parent's index in the list; -1: the top-level
    std::optional<std::int32_t> pid;
};

struct Subtree {
    std::optional<std::int32_t> topLevelPid;  // the client that made the top-level itself
    std::vector<Descendant> windows;          // parents first, siblings bottom-most first
    bool complete = true;                     // false when the walk stopped at a limit
};

// The windows inside each of `topLevels`; one query per level for all of
// them. Throws PlatformError when the connection breaks.
std::vector<Subtree> walkDescendants(const Connection& connection,
                                     const std::vector<xcb_window_t>& topLevels);

// The layout of each subtree's windows, `hidden` left false; nothing for a
// subtree one of whose windows could not be read. One round trip for all.
std::vector<std::optional<std::vector<NestedWindow>>> readLayouts(
    const Connection& connection, const std::vector<const Subtree*>& subtrees);

}  // namespace peerlet::x11
