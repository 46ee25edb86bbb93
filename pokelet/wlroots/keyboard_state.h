// SPDX-License-Identifier: Apache-2.0
// The modifier state that a keyboard's keys make under its keymap, worked
// out by libxkbcommon, in the masks of wl_keyboard.modifiers. A virtual
// keyboard's keys do not move the compositor's modifier state on wlroots:
// the keyboard sends these masks itself. Private to pokelet/wlroots and its
// tests.
#pragma once

#include <cstdint>
#include <memory>

struct xkb_keymap;
struct xkb_state;

namespace pokelet::wlroots {

struct ModifierMasks {
    std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
    bool operator==(const ModifierMasks&) const = default;
};

class KeyboardState {
  public:
    // Nothing down and nothing locked under `keymap`. The keymaps of one
    // keyboard differ only in keys that are not modifiers, so one state
    // serves them all.
    explicit KeyboardState(xkb_keymap* keymap);

    // A key by its evdev code.
    void key(std::uint32_t evdevCode, bool down);
    ModifierMasks masks() const;

  private:
    struct Unref {
        void operator()(xkb_state* state) const;
    };
    std::unique_ptr<xkb_state, Unref> state_;
};

}  // namespace pokelet::wlroots
