// SPDX-License-Identifier: Apache-2.0
#include "pokelet/wlroots/keyboard_state.h"

#include <xkbcommon/xkbcommon.h>

namespace pokelet::wlroots {

namespace {

// evdev codes are X keycodes less 8.
constexpr std::uint32_t kEvdevOffset = 8;

}  // namespace

void KeyboardState::Unref::operator()(xkb_state* state) const {
    xkb_state_unref(state);
}

KeyboardState::KeyboardState(xkb_keymap* keymap) : state_(xkb_state_new(keymap)) {}

void KeyboardState::key(std::uint32_t evdevCode, bool down) {
    if (state_) {
        xkb_state_update_key(state_.get(), evdevCode + kEvdevOffset,
                             down ? XKB_KEY_DOWN : XKB_KEY_UP);
    }
}

ModifierMasks KeyboardState::masks() const {
    if (!state_) {
        return {};
    }
    return {xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(state_.get(), XKB_STATE_LAYOUT_EFFECTIVE)};
}

}  // namespace pokelet::wlroots
