// SPDX-License-Identifier: Apache-2.0
// Clicks, drags and scrolls posted through the X11 input backend, as the
// witness window receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/x11/pokelet_x11_backend_fixture.h"

namespace pokelet_backend_test {
namespace {

// Each case moves the pointer, presses and releases within one request, and the witness must see
// exactly one pair at that point with the right button and modifiers. The flags travel on the
// mouse events alone, with no key events posted, so the backend has to supply the modifiers and
// take them away again.
TEST_F(X11Backend, ClickLandsAtThePointWithItsButtonAndModifiers) {
    struct Case {
        std::uint32_t down, up;
        std::int32_t button;
        std::uint64_t flags;
        int xButton;
        unsigned xState;
    };
    // Port buttons 0, 1 and 2 stand for X buttons 1, 3 and 2, and Command shows up as Mod4.
    const Case cases[] = {
        {EventType::LeftMouseDown, EventType::LeftMouseUp, 0, 0, 1, 0},
        {EventType::RightMouseDown, EventType::RightMouseUp, 1, pokelet::EventFlag::Command, 3,
         XMod4},
        {EventType::OtherMouseDown, EventType::OtherMouseUp, 2,
         pokelet::EventFlag::Shift | pokelet::EventFlag::Control, 2, XShift | XControl},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i);
        // Moves with i so that no case can pass on the previous position. For i = 1 it is (138,
        // 77.4), which must arrive as (138, 77).
        Point at{101.0 + 37 * i, 57.4 + 20 * i};
        witness_->clear();
        post(mouse(EventType::MouseMoved, at));
        post(mouse(c.down, at, c.button, c.flags));
        post(mouse(c.up, at, c.button, c.flags));
        endRequest();
        auto buttons = witness_->waitForCount({"ButtonPress", "ButtonRelease"}, 2);
        ASSERT_EQ(buttons.size(), 2u);
        for (const auto& b : buttons) {
            EXPECT_EQ(b.detail, c.xButton);
            EXPECT_EQ(b.rootX, 101 + 37 * i);
            EXPECT_EQ(b.rootY, 57 + 20 * i);
            // On the release X still counts the button as held; masking leaves just the modifiers.
            EXPECT_EQ(b.state & ModifierMasks, c.xState);
        }
        EXPECT_EQ(buttons[0].type, "ButtonPress");
        EXPECT_EQ(observer_->modifierState(), 0u);
        ++i;
    }
}

// The click count in clickState has no counterpart in X, so both rounds must look alike to the
// client: press, release, press, release, all with button 1.
TEST_F(X11Backend, DoubleClickArrivesAsTwoPressReleasePairs) {
    Point at{200, 150};
    post(mouse(EventType::MouseMoved, at));
    for (int n = 1; n <= 2; ++n) {
        Event down = mouse(EventType::LeftMouseDown, at);
        down.clickState = n;
        post(down);
        Event up = mouse(EventType::LeftMouseUp, at);
        up.clickState = n;
        post(up);
    }
    endRequest();
    auto buttons = witness_->waitForCount({"ButtonPress", "ButtonRelease"}, 4);
    ASSERT_EQ(buttons.size(), 4u);
    std::vector<std::string> types;
    for (const auto& b : buttons) {
        types.push_back(b.type);
        EXPECT_EQ(b.detail, 1);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"ButtonPress", "ButtonRelease", "ButtonPress",
                                               "ButtonRelease"}));
}

TEST_F(X11Backend, DragIsPressMotionWithTheButtonHeldAndRelease) {
    post(mouse(EventType::MouseMoved, {50, 60}));
    post(mouse(EventType::LeftMouseDown, {50, 60}));
    post(mouse(EventType::LeftMouseDragged, {150, 120}));
    post(mouse(EventType::LeftMouseDragged, {250, 200}));
    post(mouse(EventType::LeftMouseUp, {250, 200}));
    endRequest();
    auto seen = witness_->waitForCount({"ButtonRelease"}, 1);
    // Takes the whole record without further waiting, as the release seen above was the last event
    // posted.
    auto events = ofTypes(witness_->waitFor([](auto&) { return true; }),
                          {"ButtonPress", "MotionNotify", "ButtonRelease"});
    // From the press on: press, two motions with button 1 held, release.
    auto press = std::find_if(events.begin(), events.end(),
                              [](const SeenEvent& e) { return e.type == "ButtonPress"; });
    ASSERT_NE(press, events.end());
    std::vector<SeenEvent> tail(press, events.end());
    // Exactly four, so a motion that was merged, repeated or split into steps fails here, before
    // the entries are indexed.
    ASSERT_EQ(tail.size(), 4u);
    EXPECT_EQ(tail[0].rootX, 50);
    EXPECT_EQ(tail[1].type, "MotionNotify");
    EXPECT_EQ(tail[1].rootX, 150);
    // Button 1 in the state is what makes a motion a drag for the client; a plain move lacks it.
    EXPECT_EQ(tail[1].state & XButton1, XButton1);
    EXPECT_EQ(tail[2].type, "MotionNotify");
    EXPECT_EQ(tail[2].rootY, 200);
    EXPECT_EQ(tail[2].state & XButton1, XButton1);
    EXPECT_EQ(tail[3].type, "ButtonRelease");
    EXPECT_EQ(tail[3].rootX, 250);
}

TEST_F(X11Backend, ScrollArrivesAsWheelButtons) {
    struct Case {
        std::int32_t wheel1, wheel2;
        int button;
        std::size_t clicks;
    };
    // One click is 50 units, rounded to the nearest with at least one sent: 120 gives 2, 75 gives
    // 2, 10 gives 1. Negative wheel1 maps to button 5 and positive to 4; for wheel2 they are 7 and
    // 6.
    const Case cases[] = {
        {-120, 0, 5, 2},  // content up: scrolling down, 2.4 clicks
        {30, 0, 4, 1},    // less than a click still scrolls
        {0, -75, 7, 2},   // 1.5 clicks round up
        {0, 10, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        witness_->clear();
        auto e = platform_->createScrollWheelEvent(source_, c.wheel1, c.wheel2, 0);
        ASSERT_TRUE(e);
        post(*e);
        endRequest();
        // Returns as soon as the expected number is there, so by itself it would not notice one
        // click too many.
        auto presses = witness_->waitForCount({"ButtonPress"}, c.clicks);
        // Give any surplus click the time to arrive too.
        auto all =
            ofTypes(witness_->waitFor([](auto&) { return false; }, std::chrono::milliseconds(100)),
                    {"ButtonPress"});
        ASSERT_EQ(all.size(), c.clicks);
        for (const auto& p : all) {
            EXPECT_EQ(p.detail, c.button);
        }
    }
}

}  // namespace
}  // namespace pokelet_backend_test
