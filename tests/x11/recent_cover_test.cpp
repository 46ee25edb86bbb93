// SPDX-License-Identifier: Apache-2.0
// The places kept covered after a hidden window showed there: until another
// window draws over them or the root shows there, however long that takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_set>
#include <variant>
#include <vector>

#include "peerlet/x11/recent_cover.h"

namespace {

using peerlet::Box;
using peerlet::x11::HiddenSighting;
using peerlet::x11::RecentCover;

// What happens at one moment, then the boxes expected right after it.
struct Seen {
    // An empty list stands for a capture that saw nothing hidden, which leaves the places covered
    // so far as they are.
    std::vector<HiddenSighting> sightings;
};
// With the box unchanged this stands for a restack, which is not a no-op: see the restack case
// below.
struct Moved {
    std::uint32_t topLevel;
    Box outer;
};
struct Gone {
    std::uint32_t topLevel;
};
struct Drawn {
    // The window that draws, which decides the effect: a followed top-level's own drawing uncovers
    // nothing, another window's does.
    std::uint32_t topLevel;
    Box box;
};
struct RootShows {
    std::vector<Box> boxes;
};
struct ShownWhole {
    std::unordered_set<std::uint32_t> topLevels;
};
using Event = std::variant<Seen, Moved, Gone, Drawn, RootShows, ShownWhole>;

struct Step {
    Event event;
    std::vector<Box> expected;  // in any order, their union
};

// Top-level 7 at (0,0)-(100,100) holding one hidden window there, on top
// where it is not under (50,0)-(100,100).
HiddenSighting window7() {
    return {7, {0, 0, 100, 100}, {{0, 0, 100, 100}}, {{0, 0, 50, 100}}};
}

// A tray at (500,0)-(700,20) with a hidden icon at (600,0)-(620,20).
HiddenSighting tray() {
    return {9, {500, 0, 700, 20}, {{600, 0, 620, 20}}, {{600, 0, 620, 20}}};
}

// The pixels the boxes cover, one by one, for comparing unions.
std::vector<std::tuple<int, int>> pixelsOf(const std::vector<Box>& boxes) {
    // Boxes are half-open: x1 and y1 are left out, so (0,0)-(50,100) gives 50 * 100 = 5000 pixels
    // and neighbours that share an edge share no pixel.
    std::vector<std::tuple<int, int>> pixels;
    for (const Box& b : boxes) {
        for (int y = b.y0; y < b.y1; ++y) {
            for (int x = b.x0; x < b.x1; ++x) {
                pixels.emplace_back(x, y);
            }
        }
    }
    // unique() drops only equal neighbours, so the sort has to come first. Together they make
    // overlapping, split or reordered boxes compare equal when they cover the same pixels.
    std::sort(pixels.begin(), pixels.end());
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    return pixels;
}

// Replays each case's steps on one RecentCover and checks the whole covered area after every step,
// so a step's expected boxes include what earlier steps left behind.
TEST(RecentCover, KeepsWhereHiddenWindowsShowedUntilDrawnOver) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Box left7{0, 0, 50, 100};
    // A move or a close covers the place being left, not the new one. The first time that is just
    // the part the capture saw on top; after a move the stacking is unknown, so the whole hidden
    // box counts, as with (300,300)-(400,400). The tray's icon sits 100 right of its top-level's
    // corner, so a move down by 100 puts it at (600,100)-(620,120). A resize from 200 to 300 wide
    // makes that offset unreliable, and the whole (500,0)-(800,20) is covered. Once a top-level is
    // gone or forgotten, its moves add nothing and its drawing uncovers like any other window's.
    const Case cases[] = {
        {"what a capture saw stays covered until another window draws there",
         {{Seen{{window7()}}, {left7}},
          {Seen{{}}, {left7}},
          {Drawn{8, {0, 0, 50, 50}}, {{0, 50, 50, 100}}},
          {Drawn{8, {0, 50, 50, 100}}, {}}}},
        {"the drawing of a top-level that holds a hidden window takes nothing off",
         {{Seen{{window7()}}, {left7}}, {Drawn{7, {0, 0, 100, 100}}, {left7}}}},
        {"where the root shows, the place is uncovered",
         {{Seen{{window7()}}, {left7}}, {RootShows{{{0, 0, 20, 100}}}, {{20, 0, 50, 100}}}}},
        {"a window shown whole uncovers its own places, wherever they are",
         {{Seen{{window7(), tray()}}, {left7, {600, 0, 620, 20}}},
          {Moved{7, {300, 300, 400, 400}}, {left7, {600, 0, 620, 20}}},
          {ShownWhole{{7}}, {{600, 0, 620, 20}}}}},
        {"every place passed through between captures is covered",
         {{Seen{{window7()}}, {left7}},
          {Moved{7, {300, 300, 400, 400}}, {left7}},
          {Moved{7, {600, 300, 700, 400}}, {left7, {300, 300, 400, 400}}}}},
        {"an unmapped or closed window's place stays covered",
         {{Seen{{window7()}}, {left7}},
          {Gone{7}, {left7}},
          {Drawn{7, {0, 0, 100, 100}}, {}},
          {Moved{7, {0, 0, 100, 100}}, {}}}},
        {"windows that held nothing hidden are not followed",
         {{Seen{{window7()}}, {left7}},
          {Drawn{8, left7}, {}},
          {Moved{8, {0, 0, 10, 10}}, {}},
          {Gone{8}, {}}}},
        {"a restack covers again the place it was on top",
         {{Seen{{window7()}}, {left7}},
          {Drawn{8, left7}, {}},
          {Moved{7, {0, 0, 100, 100}}, {left7}},
          {Drawn{8, {0, 0, 100, 100}}, {}},
          {Moved{7, {0, 0, 100, 100}}, {{0, 0, 100, 100}}}}},
        {"an embedded window moves with its top-level",
         {{Seen{{tray()}}, {{600, 0, 620, 20}}},
          {Moved{9, {500, 100, 700, 120}}, {{600, 0, 620, 20}}},
          {Gone{9}, {{600, 0, 620, 20}, {600, 100, 620, 120}}}}},
        {"inside a resized top-level the hidden part may be anywhere",
         {{Seen{{tray()}}, {{600, 0, 620, 20}}},
          {Moved{9, {500, 0, 800, 20}}, {{600, 0, 620, 20}}},
          {Gone{9}, {{500, 0, 800, 20}}}}},
        {"a capture forgets the top-levels it no longer sees hidden",
         {{Seen{{window7(), tray()}}, {left7, {600, 0, 620, 20}}},
          {Seen{{tray()}}, {left7, {600, 0, 620, 20}}},
          {Drawn{8, left7}, {{600, 0, 620, 20}}},
          {Moved{7, {300, 300, 400, 400}}, {{600, 0, 620, 20}}},
          {Drawn{9, {600, 0, 620, 20}}, {{600, 0, 620, 20}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, since covered places and followed top-levels carry over from step
        // to step.
        RecentCover recent;
        int index = 0;
        for (const auto& step : c.steps) {
            // Counted from 0, so "step 2" in a failure is the third entry of the case.
            SCOPED_TRACE("step " + std::to_string(index++));
            std::visit(
                [&](const auto& e) {
                    using T = std::decay_t<decltype(e)>;
                    if constexpr (std::is_same_v<T, Seen>) {
                        recent.seen(e.sightings);
                    } else if constexpr (std::is_same_v<T, Moved>) {
                        recent.moved(e.topLevel, e.outer);
                    } else if constexpr (std::is_same_v<T, Gone>) {
                        recent.gone(e.topLevel);
                    } else if constexpr (std::is_same_v<T, Drawn>) {
                        recent.drawn(e.topLevel, e.box);
                    } else if constexpr (std::is_same_v<T, RootShows>) {
                        recent.rootShows(e.boxes);
                    } else {
                        // The last branch takes ShownWhole by elimination; a type added to Event
                        // needs its own branch before this one.
                        recent.shownWhole(e.topLevels);
                    }
                },
                step.event);
            // Compared as pixels because the tests fix only the union, not how RecentCover splits
            // or orders its boxes.
            EXPECT_EQ(pixelsOf(recent.boxes()), pixelsOf(step.expected));
        }
    }
}

// A window seen in thousands of places costs bounded memory: the places
// merge into one box that holds them all.
TEST(RecentCover, ManyPlacesMergeIntoOneThatHoldsThemAll) {
    RecentCover recent;
    HiddenSighting s{1, {0, 0, 10, 10}, {{0, 0, 10, 10}}, {}};
    for (int i = 0; i < 2000; ++i) {
        // One pixel wide with a one-pixel gap: i = 3 gives (6,0)-(7,1) and i = 4 gives
        // (8,0)-(9,1). No two places touch, so they cannot be joined without covering something in
        // between, and the limit on boxes is really reached.
        s.visible = {{2 * i, 0, 2 * i + 1, 1}};
        // Same top-level each time: the new sighting must not drop the places earlier ones
        // covered.
        recent.seen({s});
    }
    const std::vector<Box>& boxes = recent.boxes();
    ASSERT_LE(boxes.size(), RecentCover::kMaxBoxes);
    for (int i = 0; i < 2000; ++i) {
        Box place{2 * i, 0, 2 * i + 1, 1};
        // One box must hold the place entirely. Containment is asked for, not equality, because a
        // merged box also covers the gaps: covering too much is accepted, losing a place is not.
        EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(),
                                [&](const Box& b) {
                                    return b.x0 <= place.x0 && b.y0 <= place.y0 &&
                                           b.x1 >= place.x1 && b.y1 >= place.y1;
                                }))
            << "place " << i;
    }
}

}  // namespace
