// SPDX-License-Identifier: Apache-2.0
// Text typed on KWin's keymap: checked whole before its first character,
// then typed piece by piece. Private to pokelet/kde.
#pragma once

#include <string>
#include <string_view>

#include "pokelet/kde/fake_keyboard.h"
#include "pokelet/kde/seat_keymap.h"
#include "pokelet/kde/typed_strokes.h"

namespace pokelet::kde {

class TextTyping {
  public:
    // A new text begins. Throws HelperError "event_create_failed" where
    // one of its characters has no key on `keymap`; nothing is checked
    // without a keymap.
    void begin(const std::u16string& text, const SeatKeymap* keymap);
    // The piece typed on `keyboard`. Throws HelperError
    // "event_create_failed", with nothing of the piece sent, where one of
    // its characters has no key on `keymap`.
    void type(std::u16string_view piece, const SeatKeymap& keymap, FakeKeyboard& keyboard);

  private:
    TypedStrokes typed_;
};

}  // namespace pokelet::kde
