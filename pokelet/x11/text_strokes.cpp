// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/text_strokes.h"

#include <unicode/uchar.h>
#include <xkbcommon/xkbcommon.h>

namespace pokelet::x11 {
namespace {

// The character a keysym stands for, or nothing.
std::optional<char32_t> characterOf(Keysym keysym) {
    std::uint32_t c = xkb_keysym_to_utf32(keysym);
    if (c == 0) {
        return std::nullopt;
    }
    return static_cast<char32_t>(c);
}

}  // namespace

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
