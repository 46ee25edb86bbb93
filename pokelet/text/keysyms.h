// SPDX-License-Identifier: Apache-2.0
// The keysym that types a character. X11 and Wayland keymaps share the
// keysyms of X, so both backends type text through these.
#pragma once

#include <cstdint>

namespace pokelet::text {

using Keysym = std::uint32_t;

inline constexpr Keysym NoSymbol = 0;

// The keysym that stands for a character: line feed and carriage return as
// Return, tab as Tab, every other character as its canonical keysym ("eacute"
// for U+00E9, "EuroSign" for U+20AC; the Unicode keysym 0x01000000 + code
// point where X names none). NoSymbol for other control characters (text is
// text: backspace, escape and delete are not keys here) and for code points
// that are not characters.
Keysym keysymForCodePoint(char32_t codePoint);

// The keysym that the server writes for a character (Unicode keysym).
Keysym unicodeKeysym(char32_t codePoint);

}  // namespace pokelet::text
