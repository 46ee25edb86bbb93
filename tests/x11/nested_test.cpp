// SPDX-License-Identifier: Apache-2.0
// Windows inside a top-level laid out for covering, without a server: where
// each lands on the screen, what its ancestors clip, which are hidden, and
// in which order the server paints them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "peerlet/x11/descendants.h"
#include "peerlet/x11/nested.h"

namespace {

using peerlet::Box;
using peerlet::StackedWindow;
using peerlet::x11::NestedWindow;
using peerlet::x11::stackNested;

// "x0,y0-x1,y1 ..." per window, with "hidden" after the boxes of a hidden one.
std::vector<std::string> describe(const std::vector<StackedWindow>& windows) {
    std::vector<std::string> out;
    for (const auto& w : windows) {
        std::string text;
        for (const Box& b : w.shape) {
            // Right and bottom edges are exclusive: a window 30 wide starting at 110 reads 110 to
            // 140. Each box ends in a space, so several boxes and the closing word stay apart; a
            // window with an empty shape gives the word alone.
            text += std::to_string(b.x0) + "," + std::to_string(b.y0) + "-" + std::to_string(b.x1) +
                    "," + std::to_string(b.y1) + " ";
        }
        out.push_back(text + (w.hidden ? "hidden" : "shown"));
    }
    return out;
}

// `parent` is an index into the same case's window list, or -1 for a direct child of the
// top-level. The border, `drawn` and shape keep their defaults unless one of the wrappers in the
// test changes them.
NestedWindow at(std::int32_t parent, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height, bool hidden = false) {
    NestedWindow w;
    w.parent = parent;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    w.hidden = hidden;
    return w;
}

// Offsets go in relative to the parent and boxes come out in screen coordinates: a child at (180,
// 90) of size 50 x 50 would cover 280,140 to 330,190 and is cut at the inside's edge, 300,150.
TEST(StackNested, PlacesClipsAndOrdersWindowsAsTheServerPaintsThem) {
    // The top-level's inside starts at (100, 50) and is 200 x 100.
    const Box inside{100, 50, 300, 150};
    // The border is added outside width and height. A 20 x 20 window at (10, 10) with border 2
    // covers 110,60 to 134,84, while its inside, which places and clips its children, is 112,62 to
    // 132,82.
    auto bordered = [](NestedWindow w, std::int32_t border) {
        w.border = border;
        return w;
    };
    // An undrawn window gets no entry in the result at all, unlike a hidden one, which is listed
    // and marked.
    auto undrawn = [](NestedWindow w) {
        w.drawn = false;
        return w;
    };
    auto shaped = [](NestedWindow w, std::vector<Box> shape) {
        w.shape = std::move(shape);
        return w;
    };
    struct Case {
        const char* name;
        std::vector<NestedWindow> windows;  // parents first, siblings bottom-most first
        // In painting order, bottom-most first, which can differ from the order of `windows`; a
        // window left out has no entry here.
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a hidden child lands at its offset from the inside corner",
         {at(-1, 10, 20, 30, 40, true)},
         {"110,70-140,110 hidden"}},
        {"a child reaching out of the top-level is clipped by it",
         {at(-1, 180, 90, 50, 50)},
         {"280,140-300,150 shown"}},
        {"a grandchild is placed from its parent's inside, past the parent's border",
         {bordered(at(-1, 10, 10, 100, 80), 5), at(0, 2, 3, 10, 10, true)},
         {"110,60-220,150 shown", "117,68-127,78 hidden"}},
        {"a grandchild is clipped by its parent's inside, not its border",
         {bordered(at(-1, 10, 10, 20, 20), 2), at(0, 15, 15, 30, 30, true)},
         {"110,60-134,84 shown", "127,77-132,82 hidden"}},
        {"whatever lies inside a hidden window is hidden",
         {at(-1, 0, 0, 50, 50, true), at(0, 5, 5, 10, 10)},
         {"100,50-150,100 hidden", "105,55-115,65 hidden"}},
        {"a window not drawn leaves out everything inside it",
         {undrawn(at(-1, 0, 0, 50, 50)), at(0, 5, 5, 10, 10, true), at(-1, 60, 0, 10, 10)},
         {"160,50-170,60 shown"}},
        {"a shaped window keeps its shape, from its outer corner",
         {shaped(at(-1, 10, 10, 40, 40, true), {{0, 0, 10, 10}, {30, 30, 40, 40}})},
         {"110,60-120,70 140,90-150,100 hidden"}},
        {"a window's children come before its higher sibling",
         {at(-1, 0, 0, 50, 50), at(-1, 100, 0, 50, 50, true), at(0, 1, 1, 5, 5)},
         {"100,50-150,100 shown", "101,51-106,56 shown", "200,50-250,100 hidden"}},
        {"a parent listed after its child is no tree and is left out",
         {at(1, 0, 0, 5, 5, true), at(-1, 10, 10, 5, 5)},
         {"110,60-115,65 shown"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole list makes an extra, missing or misplaced window fail too, not just
        // a wrong box.
        EXPECT_EQ(describe(stackNested(inside, c.windows)), c.expected);
    }
}

// The client a window manager marks with WM_STATE inside its frame (100):
// the frame itself, else level by level the topmost marked window.
TEST(ClientOf, IsTheTopmostMarkedWindowOnTheShallowestLevel) {
    using peerlet::x11::Descendant;
    using peerlet::x11::Subtree;
    // Windows 1 (bottom) and 2 (top) are the frame's children; 11 and 12
    // are 1's, 21 is 2's; 111 is 11's.
    auto tree = [](std::vector<std::uint32_t> marked, bool frameMarked = false) {
        // `marked` holds window ids in no particular order. The frame has a flag of its own
        // because it is not among the subtree's windows.
        Subtree s;
        s.topLevelPid = 50;
        s.topLevelWmState = frameMarked;
        // Each row gives the window id, its parent's index in this list (-1 for the frame), its
        // level below the frame, its process id and the WM_STATE flag. So 21 has parent index 1,
        // which is window 2. A new row must not shift the indices that others refer to.
        s.windows = {{1, -1, 1, 51, false},  {2, -1, 1, 52, false},  {11, 0, 2, 511, false},
                     {12, 0, 2, 512, false}, {21, 1, 2, 521, false}, {111, 2, 3, 5111, false}};
        for (auto& d : s.windows) {
            d.wmState = std::find(marked.begin(), marked.end(), d.window) != marked.end();
        }
        return s;
    };
    struct Case {
        const char* name;
        Subtree subtree;
        std::uint32_t client;
        std::int32_t pid;
    };
    // Level decides before stacking: with 21 and 1 marked, 1 wins although 21 sits under the upper
    // child. On one level the parents' stacking counts first, so 21 beats 11.
    const Case cases[] = {
        {"nothing marked: the frame", tree({}), 100, 50},
        {"the frame marked itself", tree({2}, true), 100, 50},
        {"one child marked", tree({1}), 1, 51},
        {"two children marked: the upper one", tree({1, 2}), 2, 52},
        {"a child before any grandchild", tree({21, 1}), 1, 51},
        {"grandchildren under the upper child first", tree({11, 21}), 21, 521},
        {"among one parent's children the upper one", tree({11, 12}), 12, 512},
        {"deeper than three levels is not looked at", tree({111}), 100, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [client, pid] = peerlet::x11::clientOf(100, c.subtree);
        EXPECT_EQ(client, c.client);
        // Every window has a different process id, so this catches an answer that pairs the right
        // window with another one's process.
        EXPECT_EQ(pid, c.pid);
    }
}

}  // namespace
