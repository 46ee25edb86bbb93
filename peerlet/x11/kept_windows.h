// SPDX-License-Identifier: Apache-2.0
// The windows a capture keeps visible for the host: each window it names and
// the whole tree of that window's own process inside it (a toolkit draws a
// window's content in inner windows). A window of another process inside a
// kept one is judged by its own process. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <unordered_set>

#include "peerlet/x11/window_tree.h"

namespace peerlet::x11 {

// `named` and, inside the top-levels of `screen`, every window below a kept
// one whose client is the same process as its parent's.
std::unordered_set<xcb_window_t> keptWindows(const ScreenWindows& screen,
                                             const std::unordered_set<xcb_window_t>& named);

}  // namespace peerlet::x11
