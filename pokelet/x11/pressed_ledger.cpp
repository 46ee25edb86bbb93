// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/pressed_ledger.h"

#include <xcb/xtest.h>

#include <map>

#include "x11/queries.h"
#include "x11/reply.h"

namespace pokelet::x11 {
namespace {

// Buttons 1 to 5 have a bit in the pointer's state mask.
constexpr std::uint8_t kButtonsInMask = 5;
// Button n has the bit kButton1Mask << (n - 1): 0x100 for button 1, 0x1000 for button 5.
constexpr unsigned kButton1Mask = 0x100;

// The key is the connection's address, so an entry has to be taken out with takePressed() before
// the connection is freed; a later connection at the same address would otherwise inherit it. The
// map has no lock of its own, so calls must not overlap.
std::map<const xcb_connection_t*, PressedInput>& ledger() {
    static std::map<const xcb_connection_t*, PressedInput> byConnection;
    return byConnection;
}

// Does not go through notePressed(), so the ledger entry of the connection used for the release
// stays as it is.
void release(const ::x11::Connection& c, std::uint8_t type, std::uint8_t detail) {
    xcb_test_fake_input(c.get(), type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

}  // namespace

void PressedInput::merge(const PressedInput& other) {
    keys.insert(other.keys.begin(), other.keys.end());
    buttons.insert(other.buttons.begin(), other.buttons.end());
}

void notePressed(const ::x11::Connection& connection, std::uint8_t type, std::uint8_t detail) {
    PressedInput& pressed = ledger()[connection.get()];
    // Sets hold a key or button once however often it is pressed: two presses and one release
    // leave nothing noted. Releasing something that was not noted changes nothing.
    switch (type) {
        case XCB_KEY_PRESS:
            pressed.keys.insert(detail);
            break;
        case XCB_KEY_RELEASE:
            pressed.keys.erase(detail);
            break;
        case XCB_BUTTON_PRESS:
            pressed.buttons.insert(detail);
            break;
        case XCB_BUTTON_RELEASE:
            pressed.buttons.erase(detail);
            break;
        default:
            break;
    }
}

PressedInput takePressed(const ::x11::Connection& connection) {
    auto found = ledger().find(connection.get());
    if (found == ledger().end()) {
        return {};
    }
    PressedInput pressed = std::move(found->second);
    // The content was moved out first, since erasing destroys the entry. A second call for the
    // same connection returns an empty PressedInput.
    ledger().erase(found);
    return pressed;
}

void releaseStillDown(const ::x11::Connection& connection, const PressedInput& pressed) {
    if (pressed.empty()) {
        return;
    }
    xcb_connection_t* c = connection.get();
    ::x11::Reply<xcb_query_keymap_reply_t> keys(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    auto pointer = ::x11::queryPointer(connection);
    for (Keycode keycode : pressed.keys) {
        // The reply has one bit per keycode, eight to a byte: keycode 38 is bit 6 of byte 4.
        // Without a reply, no key is released.
        if (keys && ((keys->keys[keycode / 8] >> (keycode % 8)) & 1) != 0) {
            release(connection, XCB_KEY_RELEASE, keycode);
        }
    }
    for (std::uint8_t button : pressed.buttons) {
        // A button without a mask bit cannot be asked about; releasing one
        // that is up changes nothing.
        const bool down = button > kButtonsInMask ||
                          (pointer && (pointer->mask & (kButton1Mask << (button - 1))) != 0);
        if (down) {
            release(connection, XCB_BUTTON_RELEASE, button);
        }
    }
    // XCB only queues the releases, so without this they could still be waiting in its buffer on
    // return.
    connection.sync();
}

}  // namespace pokelet::x11
