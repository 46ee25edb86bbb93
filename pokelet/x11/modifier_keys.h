// SPDX-License-Identifier: Apache-2.0
// Which modifier keys the backend holds down on the X server, and the key
// presses and releases that give an event the modifier state its flags ask
// for. X clients read the modifier state from the keys that are down, so an
// event's flags can only be made true by pressing and releasing modifier keys
// around it.
//
// Two sets: the keys held for the caller (pressed and released by
// flags-changed events; they stay down between requests) and the keys down
// right now, which may differ for a while because an event asked for other
// modifiers. restore() brings the two back together.
#pragma once

#include <array>
#include <map>
#include <set>
#include <vector>

#include "pokelet/x11/keymap.h"

namespace pokelet::x11 {

struct KeyAction {
    Keycode keycode = 0;
    bool press = false;
    bool operator==(const KeyAction&) const = default;
};

class ModifierKeys {
  public:
    ModifierKeys() = default;
    // bitOfKeycode: the modifier keycodes and their bits; canonical: the
    // keycode pressed for each bit (shift, control, option, command) when
    // none of its keys is down.
    ModifierKeys(std::map<Keycode, unsigned> bitOfKeycode, std::array<Keycode, 4> canonical);

    // New keycodes after a keymap change; what is held stays held.
    void setKeys(std::map<Keycode, unsigned> bitOfKeycode, std::array<Keycode, 4> canonical);

    bool isModifier(Keycode keycode) const { return bitOf_.count(keycode) != 0; }
    // Whether pokelet has the key down now.
    bool isDown(Keycode keycode) const { return down_.count(keycode) != 0; }
    // The bits of the keys held for the caller.
    unsigned heldBits() const;

    // A flags-changed event for a modifier key: it goes down or up and is
    // held from then on, or no longer. Temporary changes are undone, except
    // that a key let go of is never pressed again first. A release of a key
    // that is not down is still sent (it may be down from an earlier process;
    // releasing a key that is up changes nothing).
    std::vector<KeyAction> flagsChanged(Keycode keycode, bool down);

    // Brings the keys down to `bits` for the modifiers in `care`, leaving the
    // others as they are. A wanted modifier is pressed with a held key of it
    // when one is up for the moment, else with its canonical key.
    std::vector<KeyAction> adjustTo(unsigned bits, unsigned care = 15);

    // Undoes every temporary change: the keys down become the held keys.
    std::vector<KeyAction> restore();

    // Forgets everything (a new connection).
    void clear();

  private:
    unsigned bitsOf(const std::set<Keycode>& keys) const;
    std::map<Keycode, unsigned> bitOf_;
    std::array<Keycode, 4> canonical_{};
    std::set<Keycode> held_;
    std::set<Keycode> down_;
};

}  // namespace pokelet::x11
