// SPDX-License-Identifier: Apache-2.0
// Per-key autorepeat, the Caps Lock state and the group of the core
// keyboard, through XKB.
#pragma once

#include <cstdint>
#include <optional>

#include "x11/reply.h"
#include "x11/xkb.h"

namespace pokelet::x11 {

// Makes XKB usable on the connection; false when the server lacks it.
bool useXkb(xcb_connection_t* connection);

// Whether the key repeats while held; nothing when XKB cannot say.
std::optional<bool> keyRepeats(xcb_connection_t* connection, std::uint8_t keycode);

// Turns the key's repeat on or off (the request is queued, not flushed).
// True when the setting changed.
bool setKeyRepeats(xcb_connection_t* connection, std::uint8_t keycode, bool on);

// What typing depends on in the keyboard's state.
struct KeyboardState {
    int group = 0;            // the group in effect, 0 to 3
    bool capsLocked = false;  // Lock among the locked modifiers
};

// Asks for the keyboard's state; the answer is read with keyboardState, so
// that other questions can go out before it arrives.
::x11::Asked<xcb_xkb_get_state_cookie_t> askKeyboardState(xcb_connection_t* connection);

// The answer to askKeyboardState; nothing when XKB cannot say.
std::optional<KeyboardState> keyboardState(xcb_connection_t* connection,
                                           ::x11::Asked<xcb_xkb_get_state_cookie_t> asked);

// Selects the events that tell the group in effect changed.
void watchGroupChanges(xcb_connection_t* connection);
// Whether `event` is one of them.
bool isGroupChange(xcb_connection_t* connection, const xcb_generic_event_t& event);

// Locks or unlocks the Lock modifier (Caps Lock) of the core keyboard without
// a key event (the request is queued, not flushed).
void setCapsLockLocked(xcb_connection_t* connection, bool locked);

}  // namespace pokelet::x11
