// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/nested.h"

#include <cstddef>

namespace peerlet::x11 {

namespace {

// Flattens a tree of windows, given as a list with parent indexes, into clipped boxes in root
// coordinates. stackNested first sorts the indexes into one child list per parent, then walks each
// tree depth-first from the top-level's inside. Every step down hands on the parent's inside
// corner, the clip still left and whether an ancestor is hidden, while the results gather in one
// shared vector.
struct Layout {
    const std::vector<NestedWindow>& windows;
    std::vector<std::vector<std::size_t>> children;  // by parent index + 1
    std::vector<StackedWindow> out;

    // Adds `index` and what lies inside it; `originX/Y` is the parent's
    // inside corner, `clip` the part of the screen its ancestors leave.
    void add(std::size_t index, std::int32_t originX, std::int32_t originY, const Box& clip,
             bool ancestorHidden) {
        const NestedWindow& w = windows[index];
        if (!w.drawn) {
            return;
        }
        std::int32_t x = originX + w.x;
        std::int32_t y = originY + w.y;
        StackedWindow s;
        s.hidden = ancestorHidden || w.hidden;
        if (w.shape.empty()) {
            // Width leaves out the border: x 10, width 100 and border 2 span 10 to 114.
            s.shape.push_back({x, y, x + w.width + 2 * w.border, y + w.height + 2 * w.border});
        } else {
            for (const Box& b : w.shape) {
                s.shape.push_back({x + b.x0, y + b.y0, x + b.x1, y + b.y1});
            }
        }
        for (Box& b : s.shape) {
            b = intersection(b, clip);
        }
        std::erase_if(s.shape, [](const Box& b) { return b.empty(); });
        // Kept apart because s may be moved from before the children need it.
        bool hidden = s.hidden;
        if (!s.shape.empty()) {
            out.push_back(std::move(s));
        }
        std::int32_t insideX = x + w.border;
        std::int32_t insideY = y + w.border;
        // Children lose the border too: in the same example they are clipped to 12 to 112.
        Box inside = intersection(clip, {insideX, insideY, insideX + w.width, insideY + w.height});
        if (inside.empty()) {
            return;
        }
        for (std::size_t child : children[index + 1]) {
            add(child, insideX, insideY, inside, hidden);
        }
    }
};

}  // namespace

std::vector<StackedWindow> stackNested(const Box& topInside,
                                       const std::vector<NestedWindow>& windows) {
    Layout layout{windows, std::vector<std::vector<std::size_t>>(windows.size() + 1), {}};
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Used as an index only after the check below, since a parent of -2 would wrap to a huge
        // value.
        auto parent = static_cast<std::size_t>(windows[i].parent) + 1;  // -1 (none) gives 0
        // A parent comes before its children; anything else is not a tree.
        if (windows[i].parent >= static_cast<std::int32_t>(i) || windows[i].parent < -1) {
            // Whatever lies inside a skipped window is left out too, as its child list is never
            // reached.
            continue;
        }
        layout.children[parent].push_back(i);
    }
    for (std::size_t top : layout.children[0]) {
        layout.add(top, topInside.x0, topInside.y0, topInside, false);
    }
    // A member is not moved implicitly on return, so without std::move the vector would be copied.
    return std::move(layout.out);
}

}  // namespace peerlet::x11
