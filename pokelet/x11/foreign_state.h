// SPDX-License-Identifier: Apache-2.0
// What others hold on the keyboard: the modifier keys down that pokelet does
// not hold (the person's, another client's) and the Caps Lock lock. Text is
// typed as given whatever they hold: before the first character of a
// request both are lifted (as `xdotool type --clearmodifiers` does), and at
// its end both come back.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "pokelet/x11/key_repeat.h"
#include "pokelet/x11/keymap.h"
#include "pokelet/x11/modifier_keys.h"
#include "pokelet/x11/xkb_keyboard.h"
#include "x11/connection.h"

namespace pokelet::x11 {

class ForeignState {
  public:
    ForeignState(std::shared_ptr<::x11::Connection> core, const XkbKeyboard& xkb);

    // Lifts what others hold, once a request; `modifiers` says which keys
    // pokelet has down. The keyboard's state as the text is typed with, when
    // XKB told it: the group in effect, and Caps Lock off. Nothing when
    // lifted already, or without XKB.
    std::optional<KeyboardState> lift(const Keymap& keymap, const ModifierKeys& modifiers);
    // Puts back what lift() took away.
    void putBack();

  private:
    std::shared_ptr<::x11::Connection> core_;
    const XkbKeyboard& xkb_;
    bool lifted_ = false;
    std::vector<Keycode> liftedModifiers_;
    bool capsLockLifted_ = false;
};

}  // namespace pokelet::x11
