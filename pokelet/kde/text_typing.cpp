// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/text_typing.h"

#include "pokelet/helper_error.h"

namespace pokelet::kde {

void TextTyping::begin(const std::u16string& text, const SeatKeymap* keymap) {
    typed_.reset();
    if (keymap == nullptr) {
        return;
    }
    TypedStrokes check;
    if (!check.of(text, *keymap)) {
        throw HelperError("event_create_failed");
    }
}

void TextTyping::type(std::u16string_view piece, const SeatKeymap& keymap, FakeKeyboard& keyboard) {
    auto strokes = typed_.of(piece, keymap);
    if (!strokes) {
        throw HelperError("event_create_failed");
    }
    keyboard.type(*strokes);
}

}  // namespace pokelet::kde
