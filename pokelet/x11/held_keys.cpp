// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/held_keys.h"

#include <utility>

#include "pokelet/x11/xtest_input.h"

namespace pokelet::x11 {

HeldKeys::HeldKeys(std::shared_ptr<::x11::Connection> core, const XkbKeyboard& xkb,
                   BorrowedRecord& record)
    : core_(std::move(core)), xkb_(xkb), record_(record) {}

bool HeldKeys::holds(Keycode keycode) const {
    for (const auto& [virtualKey, down] : down_) {
        if (down == keycode) {
            return true;
        }
    }
    return false;
}

void HeldKeys::press(std::uint16_t virtualKey, Keycode keycode) {
    auto held = down_.find(virtualKey);
    if (held != down_.end()) {
        if (held->second == keycode) {
            fakeKey(*core_, keycode, false);
        } else {
            letGo(held->second);
        }
    }
    fakeKey(*core_, keycode, true);
    down_[virtualKey] = keycode;
}

bool HeldKeys::release(std::uint16_t virtualKey) {
    auto held = down_.find(virtualKey);
    if (held == down_.end()) {
        return false;
    }
    letGo(held->second);
    down_.erase(held);
    return true;
}

// Releases a key and gives it back its autorepeat when that was turned off
// while it was held.
void HeldKeys::letGo(Keycode keycode) {
    fakeKey(*core_, keycode, false);
    auto& repeatOff = record_.changes().repeatOff;
    if (repeatOff.count(keycode) != 0) {
        xkb_.setRepeat(keycode, true);
        repeatOff.erase(keycode);
        record_.write();
    }
}

void HeldKeys::endRequest() {
    auto& repeatOff = record_.changes().repeatOff;
    for (const auto& [virtualKey, keycode] : down_) {
        if (repeatOff.count(keycode) == 0 && xkb_.setRepeat(keycode, false)) {
            repeatOff.insert(keycode);
            record_.write();
        }
    }
    typedDowns_.clear();
}

void HeldKeys::giveBackRepeat() {
    auto& repeatOff = record_.changes().repeatOff;
    for (Keycode keycode : repeatOff) {
        xkb_.setRepeat(keycode, true);
    }
    repeatOff.clear();
}

}  // namespace pokelet::x11
