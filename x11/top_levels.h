// SPDX-License-Identifier: Apache-2.0
// The top-level windows of the screen: the children of the root in stacking
// order (frames, when a reparenting window manager runs) and the client
// window inside each frame, the one that carries WM_STATE.
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <vector>

#include "x11/connection.h"

namespace x11 {

struct TopLevelWindow {
    xcb_window_t frame = XCB_WINDOW_NONE;   // the child of the root
    xcb_window_t client = XCB_WINDOW_NONE;  // the window with WM_STATE, or the frame
};

// The root's children, bottom-most first; nothing when the tree cannot be
// read (the connection broke).
std::optional<std::vector<xcb_window_t>> stackedFrames(const Connection& connection);

// The client window of each frame: the frame itself or the first window below
// it (topmost first, a few levels deep) with WM_STATE; the frame when none
// has it. One round trip per level, for all frames at once.
std::vector<xcb_window_t> findClients(const Connection& connection,
                                      const std::vector<xcb_window_t>& frames);

// Both of the above.
std::optional<std::vector<TopLevelWindow>> topLevelWindows(const Connection& connection);

}  // namespace x11
