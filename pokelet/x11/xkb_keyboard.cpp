// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/xkb_keyboard.h"

#include "pokelet/x11/xkb_key_syms.h"

namespace pokelet::x11 {

// Holds a connection that is either ready for XKB or null, so each method tests the pointer first
// and without it does nothing or reports failure. The setters queue their request and then sync.
// Group changes gather as events on the connection until groupChanged() pumps them.
XkbKeyboard::XkbKeyboard() : connection_(::x11::Connection::open()) {
    if (connection_ && !useXkb(connection_->get())) {
        connection_.reset();
    }
    if (connection_) {
        watchGroupChanges(connection_->get());
        // Once this returns the server has handled the event selection, so a group change made
        // afterwards is reported.
        connection_->sync();
    }
}

std::optional<KeyboardState> XkbKeyboard::state() const {
    if (!connection_) {
        return std::nullopt;
    }
    return keyboardState(connection_->get(), askKeyboardState(connection_->get()));
}

bool XkbKeyboard::setRepeat(Keycode keycode, bool on) const {
    if (!connection_ || !setKeyRepeats(connection_->get(), keycode, on)) {
        return false;
    }
    connection_->sync();
    return true;
}

void XkbKeyboard::setCapsLock(bool locked) const {
    if (connection_) {
        setCapsLockLocked(connection_->get(), locked);
        connection_->sync();
    }
}

bool XkbKeyboard::writeTwoLevelKeys(const std::map<Keycode, std::array<Keysym, 2>>& keys) const {
    if (!connection_ || !setTwoLevelKeys(connection_->get(), keys)) {
        return false;
    }
    connection_->sync();
    return true;
}

void XkbKeyboard::sync() const {
    if (connection_) {
        connection_->sync();
    }
}

bool XkbKeyboard::groupChanged() const {
    bool changed = false;
    if (connection_) {
        connection_->pumpEvents([&](const xcb_generic_event_t& event) {
            // Several changes give one true; after the first match `||` skips the test for later
            // events.
            changed = changed || isGroupChange(connection_->get(), event);
        });
    }
    return changed;
}

}  // namespace pokelet::x11
