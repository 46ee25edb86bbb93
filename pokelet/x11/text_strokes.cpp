// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/text_strokes.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <xkbcommon/xkbcommon.h>

namespace pokelet::x11 {
namespace {

// Turns UTF-16 text into code points, and a code point into the key and shift level that type it.
// strokeFor ties the steps together: keysymForCodePoint picks a keysym, the keymap is searched for
// it, and followsCapsLock can rule out the key that was found. Only the decoder keeps state, a
// lead surrogate carried between calls, so the pieces of one text must pass through one decoder in
// order.
constexpr Keysym UnicodeKeysymBase = 0x01000000;

// The character a keysym stands for, or nothing.
std::optional<char32_t> characterOf(Keysym keysym) {
    std::uint32_t c = xkb_keysym_to_utf32(keysym);
    if (c == 0) {
        return std::nullopt;
    }
    return static_cast<char32_t>(c);
}

}  // namespace

std::u32string Utf16Decoder::decode(std::u16string_view units) {
    std::u32string out;
    std::size_t i = 0;
    if (pendingHigh_ != 0) {
        // D83D held from the last piece and DE00 here give U+1F600; the loop then starts at 1, so
        // the trail is not read twice.
        if (!units.empty() && U16_IS_TRAIL(units[0])) {
            out.push_back(static_cast<char32_t>(U16_GET_SUPPLEMENTARY(pendingHigh_, units[0])));
            i = 1;
        }
        pendingHigh_ = 0;
    }
    while (i < units.size()) {
        char16_t u = units[i];
        if (U16_IS_LEAD(u)) {
            if (i + 1 == units.size()) {
                pendingHigh_ = u;
                break;
            }
            if (U16_IS_TRAIL(units[i + 1])) {
                out.push_back(static_cast<char32_t>(U16_GET_SUPPLEMENTARY(u, units[i + 1])));
                i += 2;
                continue;
            }
        } else if (!U16_IS_TRAIL(u)) {
            out.push_back(u);
        }
        // A lead without its trail advances by one unit only, so the unit after it is still
        // decoded: D83D 0041 yields just "A".
        ++i;
    }
    return out;
}

Keysym unicodeKeysym(char32_t codePoint) {
    return UnicodeKeysymBase + codePoint;
}

Keysym keysymForCodePoint(char32_t codePoint) {
    switch (codePoint) {
        case U'\n':
        case U'\r':
            return 0xff0d;  // Return
        case U'\t':
            return 0xff09;  // Tab
        default:
            break;
    }
    // Line feed, carriage return and tab are control characters too, so the switch must pick them
    // out before this test.
    if (codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff) ||
        u_charType(static_cast<UChar32>(codePoint)) == U_CONTROL_CHAR) {
        return NoSymbol;
    }
    return xkb_utf32_to_keysym(static_cast<std::uint32_t>(codePoint));
}

bool followsCapsLock(const Keymap& keymap, Keycode keycode, int group) {
    auto lower = characterOf(keymap.keysym(keycode, 2 * group));
    auto upper = characterOf(keymap.keysym(keycode, 2 * group + 1));
    if (!lower) {
        return false;
    }
    auto l = static_cast<UChar32>(*lower);
    if (!upper) {
        // A lone letter: X supplies the other case itself.
        return u_toupper(l) != l || u_tolower(l) != l;
    }
    auto u = static_cast<UChar32>(*upper);
    // "a" with "A" passes; "1" with "!" fails, since lowering "!" does not give "1".
    return l != u && u_tolower(u) == l;
}

std::optional<Stroke> strokeFor(char32_t codePoint, const Keymap& keymap, bool capsLockOn,
                                int group) {
    Keysym keysym = keysymForCodePoint(codePoint);
    if (keysym == NoSymbol) {
        return std::nullopt;
    }
    auto found = keymap.find(keysym, group);
    // U+00E9 is tried as 0xe9, then as 0x010000e9. The 0x20 bound keeps Return and Tab out of this
    // second search.
    if (!found && keysym != unicodeKeysym(codePoint) && codePoint >= 0x20) {
        // Some keymaps name the character by its Unicode keysym.
        found = keymap.find(unicodeKeysym(codePoint), group);
    }
    if (found && !(capsLockOn && followsCapsLock(keymap, found->keycode, group))) {
        return Stroke{found->keycode, found->level, NoSymbol};
    }
    return Stroke{0, 0, keysym};
}

}  // namespace pokelet::x11
