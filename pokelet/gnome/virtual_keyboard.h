// SPDX-License-Identifier: Apache-2.0
// The keyboard of the RemoteDesktop session: keys by evdev code, the keys it
// holds (and the modifier bits they make), modifiers pressed for a pointer
// event only, and keysyms for text.
// Private to pokelet/gnome.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "pokelet/gnome/remote_desktop.h"
#include "pokelet/keyboard/physical_keys.h"

namespace pokelet::gnome {

class VirtualKeyboard {
  public:
    explicit VirtualKeyboard(RemoteDesktop& session) : session_(session) {}

    // Each is false when Mutter did not take every event.
    bool key(std::uint32_t evdevCode, bool down);
    // The modifier bits of the keys held down.
    unsigned heldBits() const;
    // The modifiers of `flags` that are not down go down until
    // releaseAddedModifiers; those down stay down.
    bool addModifiers(std::uint64_t flags);
    bool releaseAddedModifiers();
    // A press and release of the key that carries `keysym` in Mutter's
    // keymap.
    bool typeKeysym(std::uint32_t keysym);
    // Every key this keyboard holds goes up.
    bool releaseAll();

  private:
    RemoteDesktop& session_;
    std::set<std::uint32_t> pressed_;  // evdev codes held down
    std::vector<std::uint32_t> addedModifierKeys_;
};

}  // namespace pokelet::gnome
