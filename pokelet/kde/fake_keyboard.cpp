// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/fake_keyboard.h"

#include <wayland-client.h>

#include <algorithm>

#include "pokelet/keyboard/physical_keys.h"
#include "wayland/protocols/fake-input-client.h"

namespace pokelet::kde {

namespace {

// Drives KWin's fake input keyboard and tracks which keys it holds down. Each press and release
// goes through key, which updates pressed_, and heldBits derives the modifier state from that set.
// Requests give no result, so the set records what was sent, not what KWin accepted. type lifts
// held modifiers for the length of the text and then restores them.
bool isModifierKey(std::uint32_t evdevCode) {
    return std::any_of(std::begin(kPhysicalKeyRows), std::end(kPhysicalKeyRows),
                       [&](const PhysicalKeyRow& row) {
                           // Rows without a modifier bit are ordinary keys, which type leaves as
                           // they are.
                           return row.modifierBit != ModifierBit::None &&
                                  static_cast<std::uint32_t>(row.evdevCode) == evdevCode;
                       });
}

}  // namespace

void FakeKeyboard::key(std::uint32_t evdevCode, bool down) {
    org_kde_kwin_fake_input_keyboard_key(
        input_, evdevCode, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (down) {
        pressed_.insert(evdevCode);
    } else {
        pressed_.erase(evdevCode);
    }
}

unsigned FakeKeyboard::heldBits() const {
    return modifierBitsOfEvdevKeys(pressed_);
}

void FakeKeyboard::addModifiers(std::uint64_t flags) {
    // heldBits is taken once, before the first press, so the list of keys to add does not change
    // during the loop.
    for (std::uint32_t code : modifierKeysToAdd(flags, heldBits())) {
        key(code, true);
        addedModifierKeys_.push_back(code);
    }
}

void FakeKeyboard::releaseAddedModifiers() {
    for (std::uint32_t code : addedModifierKeys_) {
        key(code, false);
    }
    addedModifierKeys_.clear();
}

void FakeKeyboard::type(const std::vector<Stroke>& strokes) {
    std::vector<std::uint32_t> heldModifiers;
    // Gathered first and released afterwards, because key erases from the set being walked here.
    for (std::uint32_t code : pressed_) {
        if (isModifierKey(code)) {
            heldModifiers.push_back(code);
        }
    }
    // KWin's keymap turns held modifier keys into levels and shortcuts:
    // while text goes out, only the keys a stroke names are down.
    for (std::uint32_t code : heldModifiers) {
        key(code, false);
    }
    for (const Stroke& s : strokes) {
        // Modifiers enclose the key and come up in reverse: modifiers 42 and 100 with key 30 send
        // 42, 100 and 30 down, then 30, 100 and 42 up.
        for (std::uint32_t m : s.modifierKeys) {
            key(m, true);
        }
        key(s.evdevCode, true);
        key(s.evdevCode, false);
        for (auto m = s.modifierKeys.rbegin(); m != s.modifierKeys.rend(); ++m) {
            key(*m, false);
        }
    }
    // Puts pressed_ back as it was for these keys; addedModifierKeys_ was not touched, so
    // releaseAddedModifiers still works after typing.
    for (std::uint32_t code : heldModifiers) {
        key(code, true);
    }
}

void FakeKeyboard::releaseAll() {
    // Added modifiers are in pressed_ as well, so the loop releases them; forgetting them here
    // keeps a later releaseAddedModifiers from sending a second release.
    addedModifierKeys_.clear();
    const std::set<std::uint32_t> held = pressed_;
    for (std::uint32_t code : held) {
        key(code, false);
    }
}

}  // namespace pokelet::kde
