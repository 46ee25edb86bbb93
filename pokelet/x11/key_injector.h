// SPDX-License-Identifier: Apache-2.0
// Keys and text on an X server, over the core connection and XKB's own: the
// keymap session, the modifier keys pokelet holds, the keys its key-downs
// hold between requests, what others hold (lifted while pokelet types), and
// the typist, composed into the key events of the port.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pokelet/platform.h"
#include "pokelet/x11/borrowed_record.h"
#include "pokelet/x11/foreign_state.h"
#include "pokelet/x11/held_keys.h"
#include "pokelet/x11/keymap_session.h"
#include "pokelet/x11/modifier_keys.h"
#include "pokelet/x11/text_typist.h"
#include "pokelet/x11/xkb_keyboard.h"
#include "x11/connection.h"

namespace pokelet::x11 {

class KeyInjector {
  public:
    // Puts back what pokelets that are gone left changed, and reads the
    // keymap of `connection`'s server.
    explicit KeyInjector(std::shared_ptr<::x11::Connection> connection);
    // Its parts refer to each other: it stays where it was made.
    KeyInjector(const KeyInjector&) = delete;
    KeyInjector& operator=(const KeyInjector&) = delete;

    // Notes keymap changes among the events read from the connection;
    // refreshKeymap() reads the keymap again after one.
    void notice(const xcb_generic_event_t& event) { session_.notice(event); }
    void refreshKeymap();

    // The modifier bits of the modifier keys held for the caller.
    unsigned heldBits() const { return modifiers_.heldBits(); }
    // Presses the modifiers of `bits` that are not down; releases none.
    void addModifiers(unsigned bits) { applyModifiers(bits, bits); }

    void postKey(const Event& event, bool down);
    // Whether the group in effect changed since the last call, by the
    // events read and with `ask` by the server's answer; the next text is
    // typed for the group in effect now.
    bool groupChanged(bool ask) { return typist_.groupChanged(ask); }
    // Once the server has handled the connection's requests up to
    // `lastStroke` and what it sent before was read: whether the layout
    // stayed the same while the text typed since the last call went out
    // (true when none was). A keymap change that came only after the last
    // stroke leaves that text right; the next text is typed for it.
    bool layoutKept(std::uint32_t lastStroke, bool groupChanged);
    // Whether text was typed since layoutKept() was last asked.
    bool typedSinceCheck() const { return typed_; }
    // Before a text is typed in chunks: borrows keycodes for all of it.
    void prepareText(const std::u16string& text);
    void postFlagsChanged(const Event& event);

    // The end of a request: the modifier keys go back to those held, what
    // others hold comes back, and held keys stop repeating.
    void endRequest();
    // Between requests: gives the keymap back when that is due. Returns when
    // to be called again, nothing when nothing is borrowed.
    std::optional<SteadyTime> idle() { return session_.idle(); }
    // Before the connection is closed for good: held keys stay down, but
    // their repeat is given back, and so is the keymap.
    void shutdown();

  private:
    void putBack(const BorrowedState& abandoned);
    void takeModifierKeys();
    // Brings the modifier keys down to `bits` for the modifiers in `care`.
    void applyModifiers(unsigned bits, unsigned care = 15);
    void liftForeignState();

    std::shared_ptr<::x11::Connection> connection_;
    XkbKeyboard xkb_;
    BorrowedRecord record_;
    KeymapSession session_;
    ModifierKeys modifiers_;
    HeldKeys held_;
    ForeignState foreign_;
    TextTypist typist_;
    bool typed_ = false;
};

}  // namespace pokelet::x11
