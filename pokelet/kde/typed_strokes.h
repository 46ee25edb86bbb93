// SPDX-License-Identifier: Apache-2.0
// Typed text as strokes on KWin's keymap, piece by piece: a surrogate pair
// or a "\r\n" may span two pieces of one text. Private to pokelet/kde.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "pokelet/kde/fake_keyboard.h"
#include "pokelet/text/typed_text.h"

namespace pokelet::kde {

class SeatKeymap;

class TypedStrokes {
  public:
    // The strokes of the piece's characters; nothing when one of them has
    // no key on the keymap, so that nothing of the piece goes out.
    std::optional<std::vector<Stroke>> of(std::u16string_view piece, const SeatKeymap& keymap);
    // A new text begins.
    void reset() { *this = TypedStrokes{}; }

  private:
    text::Utf16Decoder decoder_;
    text::LineBreaks lineBreaks_;
};

}  // namespace pokelet::kde
