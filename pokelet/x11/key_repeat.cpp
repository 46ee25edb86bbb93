// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/key_repeat.h"

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

#include "x11/reply.h"
#include "x11/xkb.h"

namespace pokelet::x11 {
namespace {

using Controls = ::x11::Reply<xcb_xkb_get_controls_reply_t>;

// Waits for the server's answer, so each call costs a round trip. The result is empty when no
// reply comes; callers test it before reading a field.
Controls controls(xcb_connection_t* c) {
    return Controls(
        xcb_xkb_get_controls_reply(c, xcb_xkb_get_controls(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
}

// The mask of a keycode within its byte of perKeyRepeat, which holds one bit per keycode: keycode
// 38 is in byte 38 / 8 = 4 at bit 38 % 8 = 6, mask 0x40.
std::uint8_t bitOf(std::uint8_t keycode) {
    return static_cast<std::uint8_t>(1u << (keycode % 8));
}

}  // namespace

bool useXkb(xcb_connection_t* connection) {
    ::x11::Reply<xcb_xkb_use_extension_reply_t> reply(
        xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0), nullptr));
    return reply && reply->supported != 0;
}

std::optional<bool> keyRepeats(xcb_connection_t* connection, std::uint8_t keycode) {
    auto c = controls(connection);
    if (!c) {
        return std::nullopt;
    }
    return (c->perKeyRepeat[keycode / 8] & bitOf(keycode)) != 0;
}

bool setKeyRepeats(xcb_connection_t* connection, std::uint8_t keycode, bool on) {
    auto c = controls(connection);
    if (!c) {
        return false;
    }
    // A reference into the reply: the edit below lands in the array that goes back whole, with the
    // bits of the other keys as they were read.
    std::uint8_t& byte = c->perKeyRepeat[keycode / 8];
    // A key already set as asked counts as unchanged and nothing is sent. KeyInjector therefore
    // does not list a key whose repeat was off before, and does not turn it on at release.
    if (((byte & bitOf(keycode)) != 0) == on) {
        return false;
    }
    byte = static_cast<std::uint8_t>(on ? byte | bitOf(keycode) : byte & ~bitOf(keycode));
    // Only the per-key repeat changes; the other controls are passed as they are.
    xcb_xkb_set_controls(
        connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0, 0, 0, 0, c->mouseKeysDfltBtn,
        c->groupsWrap, c->accessXOption, 0, 0, XCB_XKB_CONTROL_PER_KEY_REPEAT, c->repeatDelay,
        c->repeatInterval, c->slowKeysDelay, c->debounceDelay, c->mouseKeysDelay,
        c->mouseKeysInterval, c->mouseKeysTimeToMax, c->mouseKeysMaxSpeed, c->mouseKeysCurve,
        c->accessXTimeout, c->accessXTimeoutMask, c->accessXTimeoutValues,
        c->accessXTimeoutOptionsMask, c->accessXTimeoutOptionsValues, c->perKeyRepeat);
    return true;
}

::x11::Asked<xcb_xkb_get_state_cookie_t> askKeyboardState(xcb_connection_t* connection) {
    return {connection, xcb_xkb_get_state(connection, XCB_XKB_ID_USE_CORE_KBD)};
}

std::optional<KeyboardState> keyboardState(xcb_connection_t* connection,
                                           ::x11::Asked<xcb_xkb_get_state_cookie_t> asked) {
    ::x11::Reply<xcb_xkb_get_state_reply_t> state(
        xcb_xkb_get_state_reply(connection, asked.take(), nullptr));
    if (!state) {
        return std::nullopt;
    }
    return KeyboardState{static_cast<int>(state->group),
                         (state->lockedMods & XCB_MOD_MASK_LOCK) != 0};
}

void watchGroupChanges(xcb_connection_t* connection) {
    xcb_xkb_select_events_details_t details{};
    details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    xcb_xkb_select_events_aux(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY,
                              0, 0, 0, 0, &details);
}

bool isGroupChange(xcb_connection_t* connection, const xcb_generic_event_t& event) {
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (xkb == nullptr || !xkb->present || (event.response_type & 0x7f) != xkb->first_event) {
        return false;
    }
    const auto& state = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event);
    return state.xkbType == XCB_XKB_STATE_NOTIFY &&
           (state.changed & XCB_XKB_STATE_PART_GROUP_STATE) != 0;
}

void setCapsLockLocked(xcb_connection_t* connection, bool locked) {
    // The first mask names the locks to change and the second their new state: with Lock alone in
    // the first, other locks such as Num Lock stay as they are. The zeros leave group and latches
    // alone.
    xcb_xkb_latch_lock_state(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK,
                             locked ? XCB_MOD_MASK_LOCK : 0, 0, 0, 0, 0, 0);
}

}  // namespace pokelet::x11
