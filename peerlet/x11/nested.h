// SPDX-License-Identifier: Apache-2.0
// The windows inside a top-level (an XEmbed tray icon in a panel, a terminal
// put into another program's window, a client inside a frame) laid out as the
// server paints them, so that a hidden one among them is covered exactly
// where it shows. Private to peerlet/x11.
#pragma once

#include <cstdint>
#include <vector>

#include "peerlet/cover.h"

namespace peerlet::x11 {

struct NestedWindow {
    std::int32_t parent = -1;   // its parent's index in the list; -1: the top-level
    std::int32_t x = 0, y = 0;  // outer corner of its border, from the parent's inside corner
    std::int32_t width = 0, height = 0, border = 0;
    std::vector<Box> shape;  // bounding region from the outer corner; empty: the whole of it
    bool drawn = true;       // viewable and able to draw (not input-only)
    bool hidden = false;     // it belongs to a hidden process
};

// The windows inside a top-level whose inside is `topInside` (root
// coordinates), as stacked windows in painting order: a window before its
// children, siblings bottom-most first. Each is clipped by the inside of every
// window it lies in, and is hidden when it or any of them is. `windows` lists
// a parent before its children and siblings bottom-most first. Windows not
// drawn are left out with everything inside them.
std::vector<StackedWindow> stackNested(const Box& topInside,
                                       const std::vector<NestedWindow>& windows);

}  // namespace peerlet::x11
