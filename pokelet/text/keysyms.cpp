// SPDX-License-Identifier: Apache-2.0
#include "pokelet/text/keysyms.h"

#include <unicode/uchar.h>
#include <xkbcommon/xkbcommon.h>

namespace pokelet::text {
namespace {

constexpr Keysym UnicodeKeysymBase = 0x01000000;

}  // namespace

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
    if (codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff) ||
        u_charType(static_cast<UChar32>(codePoint)) == U_CONTROL_CHAR) {
        return NoSymbol;
    }
    return xkb_utf32_to_keysym(static_cast<std::uint32_t>(codePoint));
}

}  // namespace pokelet::text
