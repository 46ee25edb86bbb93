// SPDX-License-Identifier: Apache-2.0
// Which pixels of a captured rectangle show a window that must not be seen:
// walking the windows from the top down, the part of a window that no higher
// window hides is where it is the topmost window. Every capture backend
// covers hidden windows with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace peerlet {

// A half-open box of pixels: [x0, x1) x [y0, y1).
struct Box {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const Box&) const = default;
};

struct StackedWindow {
    std::vector<Box> shape;  // in the same coordinates as the capture area
    bool hidden = false;     // its pixels must be covered
};

// Bounds on the work, done while the server is grabbed: a shape of more
// boxes, occluders beyond a total, fragments of one hidden window beyond a
// count make the result cover more than the exact area, never less.
inline constexpr std::size_t kMaxShapeBoxes = 256;
inline constexpr std::size_t kMaxOccluders = 2048;
inline constexpr std::size_t kMaxFragments = 1024;

// A box where one hidden window is topmost; `window` indexes the list given.
struct HiddenPart {
    std::size_t window = 0;
    Box box;
};

// The boxes, inside `area`, where a hidden window is topmost, with the window
// each belongs to. `windows` is in stacking order, bottom-most first. The
// work is bounded by the limits above times the number of hidden windows.
std::vector<HiddenPart> hiddenParts(const std::vector<StackedWindow>& windows, const Box& area);

// The same boxes without their windows.
std::vector<Box> hiddenArea(const std::vector<StackedWindow>& windows, const Box& area);

Box intersection(const Box& a, const Box& b);

// The smallest box holding every one of `boxes`, which must not be empty.
Box boundingBox(const std::vector<Box>& boxes);

// Removes `cut` from every box, splitting a box into at most four.
void subtract(std::vector<Box>& boxes, const Box& cut);

// Paints the boxes black in a 32-bit image whose top-left pixel is at
// (area.x0, area.y0).
void paintBlack(std::uint8_t* pixels, int stride, const Box& area, const std::vector<Box>& boxes);

}  // namespace peerlet
