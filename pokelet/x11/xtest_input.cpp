// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/xtest_input.h"

#include <xcb/xtest.h>

#include <cmath>

#include "pokelet/x11/modifier_keys.h"
#include "pokelet/x11/pressed_ledger.h"

namespace pokelet::x11 {

namespace {

// Turns key, button and motion calls into XTEST requests, without flushing them. Keys and buttons
// share one helper that also notes each event in the pressed ledger; motion goes straight to
// XTEST.
std::int16_t coordinate(double v) {
    // NaN would pass both range checks below and reach the cast; infinities also give 0, not an
    // edge.
    if (!std::isfinite(v)) {
        return 0;
    }
    double r = std::round(v);
    // Clamped before the cast, which is undefined for a double out of range: 40000.2 rounds to
    // 40000 and gives 32767.
    if (r < -32768)
        return -32768;
    if (r > 32767)
        return 32767;
    return static_cast<std::int16_t>(r);
}

void fake(const ::x11::Connection& c, std::uint8_t type, std::uint8_t detail) {
    xcb_test_fake_input(c.get(), type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    notePressed(c, type, detail);
}

}  // namespace

void fakeKey(const ::x11::Connection& c, Keycode keycode, bool press) {
    fake(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode);
}

void fakeKeys(const ::x11::Connection& c, const std::vector<KeyAction>& actions) {
    for (const auto& a : actions) {
        fakeKey(c, a.keycode, a.press);
    }
}

void fakeButton(const ::x11::Connection& c, std::uint8_t button, bool press) {
    fake(c, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button);
}

void fakeMotion(const ::x11::Connection& c, Point to) {
    // Detail 0 makes the motion absolute, measured from the root window's origin.
    xcb_test_fake_input(c.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, c.root(), coordinate(to.x),
                        coordinate(to.y), 0);
}

std::uint8_t xButtonOf(const Event& e) {
    switch (e.type) {
        case EventType::LeftMouseDown:
        case EventType::LeftMouseUp:
            return 1;
        case EventType::RightMouseDown:
        case EventType::RightMouseUp:
            return 3;
        default:
            // Button 3 becomes 8, and 250 becomes 255, the largest a uint8_t holds.
            if (e.mouseButton >= 3 && e.mouseButton <= 250) {
                return static_cast<std::uint8_t>(e.mouseButton + 5);
            }
            return 2;
    }
}

}  // namespace pokelet::x11
