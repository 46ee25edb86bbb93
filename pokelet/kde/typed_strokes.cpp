// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/typed_strokes.h"

#include "pokelet/kde/seat_keymap.h"
#include "pokelet/text/keysyms.h"

namespace pokelet::kde {

std::optional<std::vector<Stroke>> TypedStrokes::of(std::u16string_view piece,
                                                    const SeatKeymap& keymap) {
    std::vector<Stroke> strokes;
    for (char32_t c : decoder_.decode(piece)) {
        if (lineBreaks_.swallows(c)) {
            continue;
        }
        // Control characters other than line breaks and tabs type nothing,
        // as on every backend.
        const text::Keysym keysym = text::keysymForCodePoint(c);
        if (keysym == text::NoSymbol) {
            continue;
        }
        std::optional<Stroke> stroke = keymap.strokeOf(keysym);
        if (!stroke) {
            return std::nullopt;
        }
        strokes.push_back(*stroke);
    }
    return strokes;
}

}  // namespace pokelet::kde
