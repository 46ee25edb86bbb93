// SPDX-License-Identifier: Apache-2.0
#include "pokelet/text/typed_text.h"

#include <unicode/utf16.h>

namespace pokelet::text {

std::u32string Utf16Decoder::decode(std::u16string_view units) {
    std::u32string out;
    std::size_t i = 0;
    if (pendingHigh_ != 0) {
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
        ++i;
    }
    return out;
}

}  // namespace pokelet::text
