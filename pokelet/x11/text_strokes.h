// SPDX-License-Identifier: Apache-2.0
// Text to keystrokes: which key, at which shift level, types a character on
// the current keymap, or which keysym a spare keycode must carry for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pokelet/x11/keymap.h"

namespace pokelet::x11 {

// UTF-16 to code points across several pieces of text: a high surrogate at
// the end of one piece waits for the low surrogate at the start of the next.
// Unpaired surrogates are dropped.
class Utf16Decoder {
  public:
    std::u32string decode(std::u16string_view units);

  private:
    char16_t pendingHigh_ = 0;
};

// The keysym that stands for a character: line feed and carriage return as
// Return, tab as Tab, every other character as its canonical keysym ("eacute"
// for U+00E9, "EuroSign" for U+20AC; the Unicode keysym 0x01000000 + code
// point where X names none). NoSymbol for other control characters (text is
// text: backspace, escape and delete are not keys here) and for code points
// that are not characters.
Keysym keysymForCodePoint(char32_t codePoint);

// The keysym that the server writes for a character (Unicode keysym).
Keysym unicodeKeysym(char32_t codePoint);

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
