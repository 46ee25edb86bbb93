// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/foreign_state.h"

#include <utility>

#include "pokelet/x11/xtest_input.h"
#include "x11/reply.h"

namespace pokelet::x11 {

ForeignState::ForeignState(std::shared_ptr<::x11::Connection> core, const XkbKeyboard& xkb)
    : core_(std::move(core)), xkb_(xkb) {}

std::optional<KeyboardState> ForeignState::lift(const Keymap& keymap,
                                                const ModifierKeys& modifiers) {
    if (lifted_) {
        return std::nullopt;
    }
    lifted_ = true;
    // Both questions go out before either answer is awaited: one wait for
    // the server instead of two.
    ::x11::Asked<xcb_query_keymap_cookie_t> askedKeys(core_->get(), xcb_query_keymap(core_->get()));
    xcb_flush(core_->get());
    std::optional<KeyboardState> typing;
    if (xkb_.available()) {
        auto state = xkb_.state();
        typing = KeyboardState{state ? state->group : 0, false};
        if (state && state->capsLocked) {
            xkb_.setCapsLock(false);
            capsLockLifted_ = true;
        }
    }
    ::x11::Reply<xcb_query_keymap_reply_t> keys(
        xcb_query_keymap_reply(core_->get(), askedKeys.take(), nullptr));
    if (!keys) {
        return typing;
    }
    for (int k = keymap.minKeycode(); k <= keymap.maxKeycode(); ++k) {
        auto keycode = static_cast<Keycode>(k);
        bool down = ((keys->keys[k / 8] >> (k % 8)) & 1) != 0;
        if (down && modifiers.isModifier(keycode) && !modifiers.isDown(keycode)) {
            fakeKey(*core_, keycode, false);
            liftedModifiers_.push_back(keycode);
        }
    }
    return typing;
}

void ForeignState::putBack() {
    for (Keycode k : liftedModifiers_) {
        fakeKey(*core_, k, true);
    }
    liftedModifiers_.clear();
    if (capsLockLifted_) {
        // The typed keys reach the server before the lock comes back, and
        // the lock is back before the answer: the keyboard connection is
        // not the one whose requests the answer waits for.
        core_->sync();
        xkb_.setCapsLock(true);
        capsLockLifted_ = false;
    }
    lifted_ = false;
}

}  // namespace pokelet::x11
