/*
 * Works out which parts of the hidden windows show on the screen and blackens them in an image
 * already read. hiddenArea() walks the window stack from the top and cuts everything above away
 * from each hidden window. paintBlack() then clears boxes such as these in the pixels. Both use
 * half-open boxes in the same coordinates, clipped to the captured area.
 */
#include "peerlet/x11/cover.h"

#include <algorithm>
#include <cstring>

namespace peerlet::x11 {

namespace {

Box intersection(const Box& a, const Box& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Removes `cut` from every box, splitting a box into at most four.
void subtract(std::vector<Box>& boxes, const Box& cut) {
    std::vector<Box> out;
    out.reserve(boxes.size());
    // A box from (0, 0) to (10, 10) cut by (2, 2) to (4, 4) leaves (0, 0, 10, 2), (0, 4, 10, 10),
    // (0, 2, 2, 4) and (4, 2, 10, 4). A box wholly inside the cut leaves nothing.
    for (const Box& b : boxes) {
        Box i = intersection(b, cut);
        if (i.empty()) {
            out.push_back(b);
            continue;
        }
        // Above and below the cut span the whole width; left and right of it
        // only the cut's rows.
        Box parts[4] = {{b.x0, b.y0, b.x1, i.y0},
                        {b.x0, i.y1, b.x1, b.y1},
                        {b.x0, i.y0, i.x0, i.y1},
                        {i.x1, i.y0, b.x1, i.y1}};
        for (const Box& p : parts) {
            if (!p.empty()) {
                out.push_back(p);
            }
        }
    }
    boxes = std::move(out);
}

}  // namespace

std::vector<Box> hiddenArea(const std::vector<StackedWindow>& windows, const Box& area) {
    std::vector<Box> covered;
    std::vector<Box> hidden;
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
        std::vector<Box> mine;
        for (const Box& b : w->shape) {
            Box clipped = intersection(b, area);
            if (!clipped.empty()) {
                mine.push_back(clipped);
            }
        }
        if (w->hidden) {
            std::vector<Box> visible = mine;
            for (const Box& c : covered) {
                if (visible.empty()) {
                    break;
                }
                subtract(visible, c);
            }
            hidden.insert(hidden.end(), visible.begin(), visible.end());
        }
        // Added after the window's own test, so that it does not cover itself. Hidden windows
        // cover too: what lies under one is not reported twice.
        covered.insert(covered.end(), mine.begin(), mine.end());
    }
    return hidden;
}

void paintBlack(std::uint8_t* pixels, int stride, const Box& area, const std::vector<Box>& boxes) {
    for (const Box& b : boxes) {
        Box c = intersection(b, area);
        if (c.empty()) {
            continue;
        }
        std::size_t bytes = static_cast<std::size_t>(c.x1 - c.x0) * 4;
        for (std::int32_t y = c.y0; y < c.y1; ++y) {
            // `pixels` starts at the area's corner, with 4 bytes per pixel and `stride` bytes per
            // row.
            std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y - area.y0) * stride +
                                static_cast<std::ptrdiff_t>(c.x0 - area.x0) * 4;
            std::memset(row, 0, bytes);
        }
    }
}

}  // namespace peerlet::x11
