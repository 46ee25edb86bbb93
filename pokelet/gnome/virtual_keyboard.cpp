// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/virtual_keyboard.h"

#include <algorithm>

#include "pokelet/keyboard/physical_keys.h"

namespace pokelet::gnome {

// Sends keys to the RemoteDesktop session and keeps in pressed_ what it has asked to be down.
// Other methods press and release through key, so that set stays in step, and heldBits derives the
// modifiers from it; typeKeysym bypasses it. A key is recorded even when the session refuses it,
// so releaseAll still sends its release.
bool VirtualKeyboard::key(std::uint32_t evdevCode, bool down) {
    const bool taken = session_.key(evdevCode, down);
    if (down) {
        pressed_.insert(evdevCode);
    } else {
        pressed_.erase(evdevCode);
    }
    return taken;
}

unsigned VirtualKeyboard::heldBits() const {
    return modifierBitsOfEvdevKeys(pressed_);
}

bool VirtualKeyboard::addModifiers(std::uint64_t flags) {
    bool taken = true;
    for (std::uint32_t code : modifierKeysToAdd(flags, heldBits())) {
        // The call stands before `taken` so that an earlier refusal does not short-circuit the
        // remaining keys.
        taken = key(code, true) && taken;
        addedModifierKeys_.push_back(code);
    }
    return taken;
}

bool VirtualKeyboard::releaseAddedModifiers() {
    bool taken = true;
    for (auto code = addedModifierKeys_.rbegin(); code != addedModifierKeys_.rend(); ++code) {
        // Skips a modifier that was released through key in the meantime, which would otherwise
        // get a second release.
        if (pressed_.count(*code) != 0) {
            taken = key(*code, false) && taken;
        }
    }
    addedModifierKeys_.clear();
    return taken;
}

bool VirtualKeyboard::typeKeysym(std::uint32_t keysym) {
    const bool pressed = session_.keysym(keysym, true);
    // The release goes out even if the press was refused.
    return session_.keysym(keysym, false) && pressed;
}

bool VirtualKeyboard::releaseAll() {
    bool taken = true;
    // A copy, because key erases from pressed_ during the loop.
    const std::set<std::uint32_t> held = pressed_;
    for (auto code = held.rbegin(); code != held.rend(); ++code) {
        taken = key(*code, false) && taken;
    }
    addedModifierKeys_.clear();
    return taken;
}

}  // namespace pokelet::gnome
