// SPDX-License-Identifier: Apache-2.0
// What a window has not drawn since its pixmap was made, and which
// top-levels lay there, on a clock the test moves by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "peerlet/x11/unpainted.h"

namespace {

using peerlet::Box;
using peerlet::x11::Suspect;
using peerlet::x11::UnpaintedWindows;
using std::chrono::milliseconds;

// The window under test, 7, at (100,100)-(300,200); top-level 9 (the
// hidden one, say) at (0,0)-(200,150); top-level 11 far away.
constexpr std::uint32_t kWindow = 7, kUnder = 9, kFar = 11;
// A Box holds two corners, x0, y0, x1, y1, with the far edges outside it: this one is 200 wide and
// 100 high.
const Box kWindowBox{100, 100, 300, 200};
const Box kUnderBox{0, 0, 200, 150};
// Where 9 lies in 7, relative to 7's corner.
const Box kOverlap{0, 0, 100, 50};

// What a case compares of a Suspect. Further owners are left out here; the adoption test below
// checks that list whole.
struct Expected {
    std::uint32_t suspect;  // the first owner
    bool gone;
    std::vector<Box> parts;  // in any order
};

// The callback holds this object's address, so that a step can move time by adding to `now`. Pass
// a Clocked by reference: the clock in a copy would still read the `now` of the first one.
struct Clocked {
    std::chrono::steady_clock::time_point now{};
    UnpaintedWindows windows{[this] { return now; }};
};

// Puts the suspects of window 7 into one fixed order, so that cases do not depend on the order the
// tracker stores them in. Each suspect must have at least one owner, since front() of an empty
// list is undefined.
std::vector<Expected> seen(const UnpaintedWindows& w) {
    std::vector<Expected> out;
    for (const Suspect& s : w.suspects(kWindow)) {
        Expected e{s.owners.front(), s.gone, s.parts};
        // Top to bottom, then left to right. Only the observed side is sorted, so a case with
        // several parts has to list them this way, as the border case does.
        std::sort(e.parts.begin(), e.parts.end(), [](const Box& a, const Box& b) {
            return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
        });
        out.push_back(std::move(e));
    }
    // By window id, so 9 comes before 11 in a case that expects both.
    std::sort(out.begin(), out.end(),
              [](const Expected& a, const Expected& b) { return a.suspect < b.suspect; });
    return out;
}

// GoogleTest finds this by argument lookup and prints a mismatch readably, such as "{9 gone:
// (0,0)-(100,50)}".
void PrintTo(const Expected& e, std::ostream* os) {
    *os << "{" << e.suspect << (e.gone ? " gone" : "") << ":";
    for (const Box& b : e.parts) {
        *os << " (" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ")";
    }
    *os << "}";
}

// Comparing two vectors of Expected calls this pair by pair, in order; hence the sorting in
// seen().
bool operator==(const Expected& a, const Expected& b) {
    return a.suspect == b.suspect && a.gone == b.gone && a.parts == b.parts;
}

TEST(UnpaintedWindows, KeepsWhereOtherWindowsLayUntilTheOwnerDraws) {
    struct Case {
        const char* name;
        std::function<void(Clocked&)> steps;  // after 9 and 11 are mapped and 7 is made
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"mapped over a window: the overlap",
         [](Clocked& c) { c.windows.mapped(kWindow, true); },
         {{kUnder, false, {kOverlap}}}},
        {"drawn over in part: the rest",
         [](Clocked& c) {
             c.windows.mapped(kWindow, true);
             // Drawn boxes are relative to the window: this takes the left half of the 100 by 50
             // overlap.
             c.windows.drawn(kWindow, {0, 0, 50, 50});
         },
         {{kUnder, false, {{50, 0, 100, 50}}}}},
        {"drawn over whole: nothing",
         [](Clocked& c) {
             c.windows.mapped(kWindow, true);
             c.windows.drawn(kWindow, {0, 0, 200, 100});
         },
         {}},
        {"drawing before the map does not count",
         [](Clocked& c) {
             c.windows.drawn(kWindow, {0, 0, 200, 100});
             c.windows.mapped(kWindow, true);
         },
         {{kUnder, false, {kOverlap}}}},
        {"the window beneath closed afterwards: gone",
         [](Clocked& c) {
             c.windows.mapped(kWindow, true);
             c.windows.gone(kUnder);
         },
         {{kUnder, true, {kOverlap}}}},
        {"a place left within the last second counts",
         [](Clocked& c) {
             // Unmapping is not closing: 9 still counts as a suspect, but with `gone` false.
             c.windows.unmapped(kUnder);
             c.now += milliseconds(900);
             c.windows.mapped(kWindow, true);
         },
         {{kUnder, false, {kOverlap}}}},
        {"a place left more than a second ago does not",
         [](Clocked& c) {
             // 9 moves clear of 7 but stays mapped, so only its former place could make it a
             // suspect, and at 1001 ms that has expired.
             c.windows.configured(kUnder, {400, 300, 600, 450}, 0, true);
             c.now += milliseconds(1001);
             c.windows.mapped(kWindow, true);
         },
         {}},
        {"the window moved: its parts go with it",
         [](Clocked& c) {
             c.windows.mapped(kWindow, true);
             // The new place lies over 11, which still is no suspect: a move without a new size
             // keeps the pixmap, so the parts stay the same relative to the corner.
             c.windows.configured(kWindow, {500, 400, 700, 500}, 0, true);
         },
         {{kUnder, false, {kOverlap}}}},
        {"grown: what lay under its new size",
         [](Clocked& c) {
             c.windows.configured(kWindow, {210, 100, 260, 140}, 0, true);  // clear of 9 and 11
             c.windows.mapped(kWindow, true);
             // Relative to the new corner (150,100), 9 covers x 150-200 and y 100-150, giving
             // (0,0)-(50,50); 11 covers x 500-650 and y 450-500, giving (350,350)-(500,400).
             c.windows.configured(kWindow, {150, 100, 650, 500}, 0, true);
         },
         {{kUnder, false, {{0, 0, 50, 50}}}, {kFar, false, {{350, 350, 500, 400}}}}},
        {"grown while undrawn parts remained: those suspects take all of it",
         [](Clocked& c) {
             c.windows.mapped(kWindow, true);
             // 9 itself reaches only the first 100 by 50, but as a suspect with parts left it is
             // given the whole 250 by 120.
             c.windows.configured(kWindow, {100, 100, 350, 220}, 0, true);
         },
         {{kUnder, false, {{0, 0, 250, 120}}}}},
        {"unmapped: its pixmap is gone, and nothing is left",
         [](Clocked& c) {
             c.windows.mapped(kWindow, true);
             c.windows.unmapped(kWindow);
         },
         {}},
        {"a border: drawing is reported inside it",
         [](Clocked& c) {
             // The box includes the border while drawing counts from inside it, so (0,0)-(95,45)
             // lands on (5,5)-(100,50). Of the overlap, a strip 5 high at the top and one 5 wide
             // at the left remain.
             c.windows.configured(kWindow, kWindowBox, 5, true);
             c.windows.mapped(kWindow, true);
             c.windows.drawn(kWindow, {0, 0, 95, 45});
         },
         {{kUnder, false, {{0, 0, 100, 5}, {0, 5, 5, 50}}}}},
    };
    // Each case starts from a fresh tracker and clock. 7 is created but not mapped, so that the
    // steps choose when its pixmap begins and what happens before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clocked clocked;
        clocked.windows.created(kUnder, kUnderBox, 0);
        clocked.windows.mapped(kUnder, true);
        clocked.windows.created(kFar, {500, 450, 900, 700}, 0);
        clocked.windows.mapped(kFar, true);
        clocked.windows.created(kWindow, kWindowBox, 0);
        c.steps(clocked);
        EXPECT_EQ(seen(clocked.windows), c.expected);
    }
}

TEST(UnpaintedWindows, WindowsPutIntoATopLevelAreItsOwners) {
    Clocked c;
    c.windows.found(kUnder, 21, kUnderBox, 0, true);  // a frame with client 21
    c.windows.created(kWindow, kWindowBox, 0);
    // 23 goes into the client, not the frame, so it counts for 9 only if the tracker follows 21 up
    // to its top-level.
    c.windows.adopted(21, 23);      // an icon put into the client
    c.windows.adopted(kUnder, 25);  // a window put into the frame
    c.windows.mapped(kWindow, true);
    auto suspects = c.windows.suspects(kWindow);
    ASSERT_EQ(suspects.size(), 1u);
    // The order matters here: the top-level comes first, which seen() relies on when it takes the
    // front owner.
    EXPECT_EQ(suspects[0].owners, (std::vector<std::uint32_t>{kUnder, 21, 23, 25}));
}

TEST(UnpaintedWindows, AWindowMadeBeforeDamageFollowedItIsUnsureUntilSettled) {
    Clocked c;
    c.windows.created(kUnder, kUnderBox, 0);
    c.windows.mapped(kUnder, true);
    c.windows.created(kWindow, kWindowBox, 0);
    // False says that drawing was not being followed at the map, so the tracker may have missed
    // some of it and cannot vouch for its parts.
    c.windows.mapped(kWindow, false);
    EXPECT_TRUE(c.windows.unsure(kWindow));
    // Its background covers the left half of the overlap.
    c.windows.settle(kWindow, {{0, 0, 50, 50}});
    EXPECT_FALSE(c.windows.unsure(kWindow));
    // settle() takes away the area given as covered, just as a drawing would: x 50-100 of the
    // overlap is left.
    EXPECT_EQ(seen(c.windows), (std::vector<Expected>{{kUnder, false, {{50, 0, 100, 50}}}}));
    // Growing while watched keeps it settled; unwatched makes it unsure.
    c.windows.configured(kWindow, {100, 100, 320, 200}, 0, true);
    EXPECT_FALSE(c.windows.unsure(kWindow));
    c.windows.configured(kWindow, {100, 100, 340, 200}, 0, false);
    EXPECT_TRUE(c.windows.unsure(kWindow));
}

TEST(UnpaintedWindows, ManyDrawingsStayBounded) {
    Clocked c;
    c.windows.created(kUnder, {0, 0, 4000, 4000}, 0);
    c.windows.mapped(kUnder, true);
    c.windows.created(kWindow, {0, 0, 4000, 4000}, 0);
    c.windows.mapped(kWindow, true);
    // A pixel drawn here and there splits the part into many boxes.
    for (int i = 0; i < 1000; ++i) {
        // The pixels run down the diagonal, (1,1), (4,4) and so on to (2998,2998), with two
        // untouched between neighbours, so the drawn spots never join into one larger box.
        c.windows.drawn(kWindow, {i * 3 + 1, i * 3 + 1, i * 3 + 2, i * 3 + 2});
    }
    auto suspects = c.windows.suspects(kWindow);
    ASSERT_EQ(suspects.size(), 1u);
    // Staying within the limit may cost precision: parts may cover pixels already drawn, but must
    // not lose undrawn ones.
    EXPECT_LE(suspects[0].parts.size(), UnpaintedWindows::kMaxBoxes);
    // Still covering every pixel that was never drawn.
    bool cornerCovered = std::any_of(suspects[0].parts.begin(), suspects[0].parts.end(),
                                     [](const Box& b) { return b.x0 <= 3999 && b.x1 > 3999; });
    EXPECT_TRUE(cornerCovered);
}

}  // namespace
