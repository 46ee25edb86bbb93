// SPDX-License-Identifier: Apache-2.0
// Text to keystrokes: which key, at which shift level, types a character on
// the current keymap, or which keysym a spare keycode must carry for it.
#pragma once

#include <optional>

#include "pokelet/text/keysyms.h"
#include "pokelet/x11/keymap.h"

namespace pokelet::x11 {

using text::keysymForCodePoint;
using text::unicodeKeysym;

struct Stroke {
    Keycode keycode = 0;            // the key to press, when remapKeysym is NoSymbol
    int level = 0;                  // 0 without Shift, 1 with Shift
    Keysym remapKeysym = NoSymbol;  // else: a spare keycode must carry this keysym
    bool operator==(const Stroke&) const = default;
};

// Whether Caps Lock changes what a keycode types in `group`: its two levels
// are the lower- and upper-case forms of one letter.
bool followsCapsLock(const Keymap& keymap, Keycode keycode, int group = 0);

// How to type one character, or nothing when it is no character to type.
// Characters that the keymap has in the active `group` are typed with their
// key and level, unless Caps Lock is on and would change their case: those,
// and characters the group lacks, go through a spare keycode with the
// character's keysym.
std::optional<Stroke> strokeFor(char32_t codePoint, const Keymap& keymap, bool capsLockOn,
                                int group = 0);

}  // namespace pokelet::x11
