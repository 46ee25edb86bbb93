// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/key_injector.h"

#include <utility>

#include "pokelet/x11/physical_key_map.h"
#include "pokelet/x11/xtest_input.h"

namespace pokelet::x11 {

KeyInjector::KeyInjector(std::shared_ptr<::x11::Connection> connection)
    : connection_(std::move(connection)),
      record_(connection_),
      session_(connection_, xkb_, record_),
      held_(connection_, xkb_, record_),
      foreign_(connection_, xkb_),
      typist_(connection_, xkb_, session_, held_, modifiers_) {
    putBack(record_.takeAbandoned());
    record_.claim();
    if (session_.load()) {
        takeModifierKeys();
    }
}

// What a pokelet that is gone left changed: its borrowed keycodes get their
// own rows again and its held keys their autorepeat.
void KeyInjector::putBack(const BorrowedState& abandoned) {
    for (const auto& [keycode, row] : abandoned.originalRows) {
        if (!row.empty() && row.size() <= 255) {
            xcb_change_keyboard_mapping(connection_->get(), 1, keycode,
                                        static_cast<std::uint8_t>(row.size()), row.data());
        }
    }
    for (Keycode keycode : abandoned.repeatOff) {
        xkb_.setRepeat(keycode, true);
    }
    xkb_.sync();
    connection_->sync();
}

void KeyInjector::refreshKeymap() {
    if (session_.refresh()) {
        takeModifierKeys();
    }
}

// The modifier keys of the keymap just read; what is held stays held.
void KeyInjector::takeModifierKeys() {
    ModifierKeycodes keys = modifierKeycodes(session_.keymap());
    modifiers_.setKeys(std::move(keys.bitOfKeycode), keys.canonical);
}

void KeyInjector::applyModifiers(unsigned bits, unsigned care) {
    fakeKeys(*connection_, modifiers_.adjustTo(bits, care));
}

void KeyInjector::liftForeignState() {
    if (auto typing = foreign_.lift(session_.keymap(), modifiers_)) {
        typist_.assume(*typing);
    }
}

void KeyInjector::endRequest() {
    fakeKeys(*connection_, modifiers_.restore());
    foreign_.putBack();
    held_.endRequest();
    typist_.endRequest();
}

void KeyInjector::shutdown() {
    held_.giveBackRepeat();
    session_.giveBack();
    record_.write();
}

void KeyInjector::postFlagsChanged(const Event& event) {
    auto key = physicalKey(event.virtualKey);
    if (!key) {
        return;
    }
    fakeKeys(*connection_,
             modifiers_.flagsChanged(liveKeycode(*key, session_.keymap()), event.keyDown));
}

// A key event. Without text it presses or releases the physical key. With
// text, a key-down delivers the text: when the text is the one character that
// the key itself types, by pressing the key (it stays down until its key-up);
// otherwise by typing the characters, and a key already down stays down. A
// key-up releases whatever its key-downs left pressed, except the key-up
// that comes with a key-down of the same request that typed its text.
//
// Key-ups leave the modifier keys alone: a release needs no modifier state,
// and changing it would press or release modifiers the caller holds.
void KeyInjector::postKey(const Event& event, bool down) {
    auto key = physicalKey(event.virtualKey);
    if (!key) {
        return;
    }
    Keycode keycode = liveKeycode(*key, session_.keymap());
    unsigned bits = bitsFromFlags(event.flags);
    if (!down) {
        // The key-up that pairs with a key-down of this request that typed
        // its text ("type" sends its chunks so) lets go of nothing. A key
        // that no key-down here left down may be down from an earlier
        // process; releasing a key that is up changes nothing.
        if (!event.unicodeText.empty() && held_.takeTyped(event.virtualKey)) {
            return;
        }
        if (!held_.release(event.virtualKey) && event.unicodeText.empty()) {
            fakeKey(*connection_, keycode, false);
        }
        return;
    }
    if (event.unicodeText.empty()) {
        applyModifiers(bits);
        held_.press(event.virtualKey, keycode);
        return;
    }
    auto text = typist_.decode(event.unicodeText);
    // A key already down is pressed again for its text only as the repeat a
    // key-down of a held key asks for; text otherwise ("type" on the key
    // code of a held key) is typed.
    bool free = !held_.holdsKeyOf(event.virtualKey) || event.autorepeat != 0;
    std::optional<int> ownLevel = free ? typist_.levelOnKey(keycode, text) : std::nullopt;
    if (!ownLevel) {
        liftForeignState();
        typed_ = true;
        typist_.type(text, bits);
        held_.typed(event.virtualKey);
        return;
    }
    applyModifiers(withShiftAt(bits, *ownLevel));
    held_.press(event.virtualKey, keycode);
}

bool KeyInjector::layoutKept(std::uint32_t lastStroke, bool groupChanged) {
    // A change of the group carries no sequence of this connection: one
    // since the last call may have come before any of the keys.
    return !std::exchange(typed_, false) ||
           (!groupChanged && !session_.changedByOthersBefore(lastStroke));
}

void KeyInjector::prepareText(const std::u16string& text) {
    std::u32string characters = typist_.decodeAhead(text);
    if (characters.empty()) {
        return;
    }
    liftForeignState();
    typist_.prepare(characters);
}

}  // namespace pokelet::x11
