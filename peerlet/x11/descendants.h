// SPDX-License-Identifier: Apache-2.0
// Every window inside the top-level windows, with the process the server
// knows as its client: a window of one process may sit inside another's (an
// XEmbed tray icon, `xterm -into`, `tabbed`, a client in a frame). The walk is
// bounded, since it runs while the server is grabbed. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "peerlet/x11/checked_connection.h"
#include "peerlet/x11/followed_windows.h"
#include "peerlet/x11/nested.h"

namespace peerlet::x11 {

// Levels below a top-level, windows inside one top-level, and windows in all,
// past which a walk stops; what it did not reach is unknown.
inline constexpr std::size_t kMaxNestingDepth = 16;
inline constexpr std::size_t kMaxNestedWindows = 512;
inline constexpr std::size_t kMaxWalkedWindows = 8192;

// Levels, the top-level's own included, on which a window manager's client
// (the window with WM_STATE) is looked for.
inline constexpr std::size_t kClientLevels = 3;

struct Descendant {
    xcb_window_t window = XCB_WINDOW_NONE;
    std::int32_t parent = -1;  // its parent's index in the list; -1: the top-level
    std::size_t depth = 1;     // 1: a child of the top-level
    std::optional<std::int32_t> pid;
    bool wmState = false;  // with `withWmState`, on the first kClientLevels levels
};

struct Subtree {
    std::optional<std::int32_t> topLevelPid;  // the client that made the top-level itself
    bool topLevelWmState = false;             // with `withWmState`
    std::vector<Descendant> windows;          // level by level, siblings bottom-most first
    bool complete = true;                     // false when the walk stopped at a limit
};

// The windows inside each of `topLevels`; one query per level for all of
// them. `beforeFirstLevel`, when given, runs once the first level's queries
// are sent and before their replies are read: a caller that asked for other
// replies first collects them there, in the order it asked, since libxcb
// finds a reply that was read ahead by walking its list of pending replies.
// With `followed`, the changes of every window are reported from before its
// children and WM_STATE are read. Throws PlatformError when the connection
// breaks.
std::vector<Subtree> walkDescendants(const Connection& connection,
                                     const std::vector<xcb_window_t>& topLevels,
                                     bool withWmState = false,
                                     const std::function<void()>& beforeFirstLevel = {},
                                     FollowedWindows* followed = nullptr);

// The client inside a top-level as a window manager marks it: the top-level
// itself or, level by level, the topmost window with WM_STATE (topmost
// parent first); the top-level when none has it. Needs `withWmState`.
std::pair<xcb_window_t, std::optional<std::int32_t>> clientOf(xcb_window_t topLevel,
                                                              const Subtree& subtree);

// The layout of each subtree's windows, `hidden` left false; nothing for a
// subtree one of whose windows could not be read. One round trip for all.
std::vector<std::optional<std::vector<NestedWindow>>> readLayouts(
    const Connection& connection, const std::vector<const Subtree*>& subtrees);

}  // namespace peerlet::x11
