// SPDX-License-Identifier: Apache-2.0
#include "peerlet/cover.h"

#include <algorithm>
#include <cstring>

namespace peerlet {

Box intersection(const Box& a, const Box& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

void subtract(std::vector<Box>& boxes, const Box& cut) {
    std::vector<Box> out;
    out.reserve(boxes.size());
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

Box boundingBox(const std::vector<Box>& boxes) {
    Box b = boxes.front();
    for (const Box& o : boxes) {
        b = {std::min(b.x0, o.x0), std::min(b.y0, o.y0), std::max(b.x1, o.x1),
             std::max(b.y1, o.y1)};
    }
    return b;
}

std::vector<HiddenPart> hiddenParts(const std::vector<StackedWindow>& windows, const Box& area) {
    std::vector<Box> covered;
    std::vector<HiddenPart> hidden;
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
        auto index = static_cast<std::size_t>(windows.rend() - w) - 1;
        std::vector<Box> mine;
        for (const Box& b : w->shape) {
            Box clipped = intersection(b, area);
            if (!clipped.empty()) {
                mine.push_back(clipped);
            }
        }
        if (mine.empty()) {
            continue;
        }
        // Past the limits the arithmetic gives up precision, never privacy:
        // a hidden window is covered by its bounding box, an intricate
        // window above it is taken to hide nothing.
        if (mine.size() > kMaxShapeBoxes) {
            if (!w->hidden) {
                continue;
            }
            mine = {boundingBox(mine)};
        }
        if (w->hidden) {
            std::vector<Box> visible = mine;
            for (const Box& c : covered) {
                if (visible.empty()) {
                    break;
                }
                subtract(visible, c);
                if (visible.size() > kMaxFragments) {
                    visible = {boundingBox(mine)};
                    break;
                }
            }
            for (const Box& b : visible) {
                hidden.push_back({index, b});
            }
        }
        if (covered.size() + mine.size() <= kMaxOccluders) {
            covered.insert(covered.end(), mine.begin(), mine.end());
        }
    }
    return hidden;
}

std::vector<Box> hiddenArea(const std::vector<StackedWindow>& windows, const Box& area) {
    std::vector<Box> boxes;
    for (const HiddenPart& p : hiddenParts(windows, area)) {
        boxes.push_back(p.box);
    }
    return boxes;
}

void paintBlack(std::uint8_t* pixels, int stride, const Box& area, const std::vector<Box>& boxes) {
    for (const Box& b : boxes) {
        Box c = intersection(b, area);
        if (c.empty()) {
            continue;
        }
        std::size_t bytes = static_cast<std::size_t>(c.x1 - c.x0) * 4;
        for (std::int32_t y = c.y0; y < c.y1; ++y) {
            std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y - area.y0) * stride +
                                static_cast<std::ptrdiff_t>(c.x0 - area.x0) * 4;
            std::memset(row, 0, bytes);
        }
    }
}

}  // namespace peerlet
