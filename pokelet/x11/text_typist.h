// SPDX-License-Identifier: Apache-2.0
// Text typed with the keys of the keymap: each character with the key and
// shift level that type it in the keyboard group in effect, as Caps Lock
// leaves it; characters the keymap lacks, or whose key is held down, through
// spare keycodes borrowed a batch at a time (keymap_session.h). The group
// and Caps Lock are asked once per request.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pokelet/keyboard/physical_keys.h"
#include "pokelet/text/typed_text.h"
#include "pokelet/x11/held_keys.h"
#include "pokelet/x11/key_repeat.h"
#include "pokelet/x11/keymap_session.h"
#include "pokelet/x11/modifier_keys.h"
#include "pokelet/x11/text_strokes.h"
#include "pokelet/x11/xkb_keyboard.h"
#include "x11/connection.h"

namespace pokelet::x11 {

// The modifiers `bits` with Shift as a character at shift `level` needs it.
constexpr unsigned withShiftAt(unsigned bits, int level) {
    return (bits & ~ModifierBit::Shift) | (level ? ModifierBit::Shift : 0);
}

class TextTypist {
  public:
    // Presses the modifiers of each character through `modifiers`; a key
    // that `held` holds down types no character of its own.
    TextTypist(std::shared_ptr<::x11::Connection> core, const XkbKeyboard& xkb,
               KeymapSession& session, const HeldKeys& held, ModifierKeys& modifiers);

    // The characters of the next piece of a text (a surrogate pair may span
    // two pieces).
    std::u32string decode(std::u16string_view units) { return decoder_.decode(units); }
    // The characters of a whole text before its pieces come, leaving the
    // pieces to be decoded as they come.
    std::u32string decodeAhead(std::u16string_view units) const;

    // The shift level at which `keycode` types `text` when the text is one
    // character that the key carries in the group in effect and Caps Lock
    // leaves alone; nothing otherwise.
    std::optional<int> levelOnKey(Keycode keycode, const std::u32string& text);

    // Before a text is typed in pieces: borrows keycodes for all of it.
    void prepare(const std::u32string& characters);
    // Types characters with the modifiers `bits` (Shift as each character
    // needs it).
    void type(const std::u32string& text, unsigned bits);

    // Whether the group in effect changed since the last call, by the
    // events XKB sent, and with `ask` by the server's answer too; the next
    // piece is typed for the group in effect now.
    bool groupChanged(bool ask);

    // The keyboard's state as it is for the rest of the request (the
    // foreign state was lifted).
    void assume(const KeyboardState& state);
    // The end of a request: the next one asks the server again and starts a
    // new text.
    void endRequest();

  private:
    std::vector<Stroke> strokesFor(const std::u32string& text, text::LineBreaks& lineBreaks);
    int activeGroup();
    bool capsLockOn();

    std::shared_ptr<::x11::Connection> core_;
    const XkbKeyboard& xkb_;
    KeymapSession& session_;
    const HeldKeys& held_;
    ModifierKeys& modifiers_;
    std::optional<bool> capsLock_;
    std::optional<int> group_;
    text::Utf16Decoder decoder_;
    text::LineBreaks lineBreaks_;
};

}  // namespace pokelet::x11
