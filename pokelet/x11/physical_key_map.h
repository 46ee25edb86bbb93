// SPDX-License-Identifier: Apache-2.0
// From macOS virtual key codes to X keycodes, through the rows of
// physical_keys.def, checked against the live keymap.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "pokelet/keyboard/physical_keys.h"
#include "pokelet/x11/keymap.h"

namespace pokelet::x11 {

// The modifier bit that a modifier keysym stands for (Shift, Control, Alt or
// Meta as option, Super as command); 0 for any other keysym.
unsigned modifierBitOfKeysym(Keysym keysym);

struct PhysicalKey {
    std::uint16_t virtualKey = 0;
    Keycode standardKeycode = 0;  // the X keycode of the standard evdev keymap
    Keysym usKeysym = NoSymbol;
};

// The row for a virtual key code, or nothing for a key the list lacks.
std::optional<PhysicalKey> physicalKey(std::uint16_t virtualKey);

// Every keycode of the list, for keeping them out of the spare pool.
std::vector<Keycode> standardKeycodes();

// The key pressed for each modifier when none of its keys is held, in the
// order modifiers are pressed (shift, control, option, command).
struct CanonicalModifier {
    unsigned bit = 0;
    PhysicalKey key;
};
std::array<CanonicalModifier, 4> canonicalModifierKeys();

// The keycode to press for a physical key on this keymap: the standard
// keycode when it carries the key's keysym (or the keymap has the keysym
// nowhere), else the keycode where the keymap puts that keysym.
Keycode liveKeycode(const PhysicalKey& key, const Keymap& keymap);

// The modifier keys of a keymap: every keycode whose first keysym is a
// modifier's, with its bit, and the live keycode of each canonical key (in
// the order of canonicalModifierKeys()), which counts for its bit whatever
// the keymap puts on it.
struct ModifierKeycodes {
    std::map<Keycode, unsigned> bitOfKeycode;
    std::array<Keycode, 4> canonical{};
};
ModifierKeycodes modifierKeycodes(const Keymap& keymap);

}  // namespace pokelet::x11
