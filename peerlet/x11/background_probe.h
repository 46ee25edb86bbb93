// SPDX-License-Identifier: Apache-2.0
// Whether a window's background covers what its pixmap started with. A
// window with a background colour or pixmap is painted with it by the X
// server whenever it is mapped or grows, over the copy of the screen its
// fresh pixmap started with; one without a background keeps that copy. X
// does not tell a window's background, so it is tried: with the server
// grabbed, the pixmap's parts in question are filled with a marker colour,
// the window (and the client window inside it) is cleared to its
// background, the parts are read back and the pixmap is put back as it was.
// Parts where the marker stays have no background. Nothing of this reaches
// the screen: the compositor runs again only once the grab ends, and finds
// the pixels as they were. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "peerlet/cover.h"
#include "peerlet/x11/checked_connection.h"

namespace peerlet::x11 {

struct BackgroundTrial {
    // For each box asked about: every pixel of it shows a background now.
    std::vector<bool> painted;
    // The numbers of the requests that drew into the window: the Damage
    // reports they caused are not its owner's drawing.
    std::uint32_t firstRequest = 0, lastRequest = 0;
};

// `boxes` and `shape` (the window's bounding region) are relative to the
// window's outer corner (its pixmap's origin); pixels outside the shape are
// never shown and do not count. Meant to run with the server grabbed. When
// anything fails, no box counts as painted.
BackgroundTrial tryBackground(const Connection& connection, xcb_window_t window,
                              xcb_window_t client, const std::vector<Box>& boxes,
                              const std::vector<xcb_rectangle_t>& shape);

}  // namespace peerlet::x11
