// SPDX-License-Identifier: Apache-2.0
// Per-key autorepeat, the Caps Lock state and the group of the core
// keyboard, through XKB.
#pragma once

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace pokelet::x11 {

// Makes XKB usable on the connection; false when the server lacks it.
bool useXkb(xcb_connection_t* connection);

// Whether the key repeats while held; nothing when XKB cannot say.
std::optional<bool> keyRepeats(xcb_connection_t* connection, std::uint8_t keycode);

// Turns the key's repeat on or off (the request is queued, not flushed).
// True when the setting changed.
bool setKeyRepeats(xcb_connection_t* connection, std::uint8_t keycode, bool on);

// The keyboard group in effect (0 to 3); nothing when XKB cannot say.
std::optional<int> effectiveGroup(xcb_connection_t* connection);

// Locks or unlocks the Lock modifier (Caps Lock) of the core keyboard without
// a key event (the request is queued, not flushed).
void setCapsLockLocked(xcb_connection_t* connection, bool locked);

}  // namespace pokelet::x11
