// SPDX-License-Identifier: Apache-2.0
// The places kept covered after a hidden window showed there, on a clock the
// test moves by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "peerlet/x11/recent_cover.h"

namespace {

using peerlet::Box;
using peerlet::x11::HiddenSighting;
using peerlet::x11::RecentCover;
using std::chrono::milliseconds;

// What happens at one moment, then the boxes expected right after it.
struct Seen {
    std::vector<HiddenSighting> sightings;
};
struct Moved {
    std::uint32_t topLevel;
    Box outer;
};
struct Gone {
    std::uint32_t topLevel;
};
struct Wait {
    int ms;
};
using Event = std::variant<Seen, Moved, Gone, Wait>;

struct Step {
    Event event;
    std::vector<Box> expected;  // in any order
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

TEST(RecentCover, KeepsWhereHiddenWindowsShowedForASecond) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Box left7{0, 0, 50, 100};
    const Case cases[] = {
        {"what a capture saw stays covered for a second, then shows",
         {{Seen{{window7()}}, {left7}}, {Wait{999}, {left7}}, {Wait{1}, {}}}},
        {"a move keeps the old place covered for a second from the move",
         {{Seen{{window7()}}, {left7}},
          {Wait{800}, {left7}},
          {Moved{7, {300, 300, 400, 400}}, {left7}},
          {Wait{999}, {left7}},
          {Wait{1}, {}}}},
        {"every place passed through between captures is covered",
         {{Seen{{window7()}}, {left7}},
          {Moved{7, {300, 300, 400, 400}}, {left7}},
          {Moved{7, {600, 300, 700, 400}}, {left7, {300, 300, 400, 400}}},
          {Wait{1000}, {}}}},
        {"an unmapped or closed window's place is covered from when it went",
         {{Seen{{window7()}}, {left7}},
          {Wait{500}, {left7}},
          {Gone{7}, {left7}},
          {Wait{999}, {left7}},
          {Wait{1}, {}},
          {Moved{7, {0, 0, 100, 100}}, {}}}},
        {"windows that held nothing hidden are not followed",
         {{Seen{{window7()}}, {left7}},
          {Wait{1000}, {}},
          {Moved{8, {0, 0, 10, 10}}, {}},
          {Gone{8}, {}}}},
        {"a restack keeps the place it was on top covered",
         {{Seen{{window7()}}, {left7}},
          {Wait{1000}, {}},
          {Moved{7, {0, 0, 100, 100}}, {left7}},
          {Wait{1000}, {}},
          {Moved{7, {0, 0, 100, 100}}, {{0, 0, 100, 100}}}}},
        {"an embedded window moves with its top-level",
         {{Seen{{tray()}}, {{600, 0, 620, 20}}},
          {Moved{9, {500, 100, 700, 120}}, {{600, 0, 620, 20}}},
          {Gone{9}, {{600, 0, 620, 20}, {600, 100, 620, 120}}}}},
        {"inside a resized top-level the hidden part may be anywhere",
         {{Seen{{tray()}}, {{600, 0, 620, 20}}},
          {Moved{9, {500, 0, 800, 20}}, {{600, 0, 620, 20}}},
          {Gone{9}, {{600, 0, 620, 20}, {500, 0, 800, 20}}}}},
        {"a capture forgets the top-levels it no longer sees hidden",
         {{Seen{{window7(), tray()}}, {left7, {600, 0, 620, 20}}},
          {Wait{600}, {left7, {600, 0, 620, 20}}},
          {Seen{{tray()}}, {left7, {600, 0, 620, 20}}},
          {Moved{7, {300, 300, 400, 400}}, {left7, {600, 0, 620, 20}}},
          {Wait{400}, {{600, 0, 620, 20}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        RecentCover recent([&] { return now; });
        int index = 0;
        for (const auto& step : c.steps) {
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
                    } else {
                        now += milliseconds(e.ms);
                    }
                },
                step.event);
            auto less = [](const Box& a, const Box& b) {
                return std::tie(a.x0, a.y0, a.x1, a.y1) < std::tie(b.x0, b.y0, b.x1, b.y1);
            };
            std::vector<Box> got = recent.boxes();
            std::vector<Box> want = step.expected;
            std::sort(got.begin(), got.end(), less);
            std::sort(want.begin(), want.end(), less);
            EXPECT_EQ(got, want);
        }
    }
}

// A window seen in thousands of places costs bounded work: the places merge
// into one box that holds them all, kept as long as the latest.
TEST(RecentCover, ManyPlacesMergeIntoOneThatHoldsThemAll) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    RecentCover recent([&] { return now; });
    HiddenSighting s{1, {0, 0, 10, 10}, {{0, 0, 10, 10}}, {}};
    for (int i = 0; i < 2000; ++i) {
        s.visible = {{i, 0, i + 1, 1}};
        recent.seen({s});
        now += milliseconds(1);
    }
    std::vector<Box> boxes = recent.boxes();
    ASSERT_LE(boxes.size(), RecentCover::kMaxBoxes);
    for (int i = 1500; i < 2000; ++i) {
        Box place{i, 0, i + 1, 1};
        EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(),
                                [&](const Box& b) {
                                    return b.x0 <= place.x0 && b.y0 <= place.y0 &&
                                           b.x1 >= place.x1 && b.y1 >= place.y1;
                                }))
            << "place " << i;
    }
}

}  // namespace
