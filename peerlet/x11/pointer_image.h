// SPDX-License-Identifier: Apache-2.0
// The pointer as the X server draws it (XFixes GetCursorImage), and its
// drawing into a captured frame. Private to peerlet/x11.
#pragma once

#include <cstdint>
#include <vector>

#include "peerlet/cover.h"
#include "peerlet/x11/checked_connection.h"

namespace peerlet::x11 {

// The pointer's image where it lies on the root window: premultiplied
// ARGB pixels, one 32-bit value each, `width` to a row.
struct PointerImage {
    std::int32_t x = 0;  // the image's top-left corner, root coordinates
    std::int32_t y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

// The pointer's image now. Throws PlatformError where the server lacks
// XFixes 4 or does not answer.
PointerImage readPointerImage(const Connection& connection);

// Blends the pointer over `pixels` (B, G, R, X bytes, rows `stride` apart),
// which show `area` of the root window; the parts outside it are left out.
void drawPointer(const PointerImage& pointer, std::uint8_t* pixels, int stride, const Box& area);

}  // namespace peerlet::x11
