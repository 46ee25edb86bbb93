// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/virtual_keyboard.h"

#include <algorithm>

#include "pokelet/keyboard/physical_keys.h"

namespace pokelet::gnome {

namespace {

// The modifier bit a key makes; 0 for a key that is no modifier.
unsigned modifierBitOfCode(std::uint32_t evdevCode) {
    for (const PhysicalKeyRow& row : kPhysicalKeyRows) {
        if (row.evdevCode == static_cast<int>(evdevCode) && row.modifierBit != ModifierBit::None) {
            return static_cast<unsigned>(row.modifierBit);
        }
    }
    return 0;
}

}  // namespace

std::optional<std::uint32_t> evdevCodeOf(std::uint16_t virtualKey) {
    const PhysicalKeyRow* row = physicalKeyRowOf(virtualKey);
    if (row == nullptr || row->evdevCode <= 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(row->evdevCode);
}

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
    unsigned bits = 0;
    for (std::uint32_t code : pressed_) {
        bits |= modifierBitOfCode(code);
    }
    return bits;
}

bool VirtualKeyboard::addModifiers(std::uint64_t flags) {
    const unsigned wanted = bitsFromFlags(flags) & ~heldBits();
    bool taken = true;
    for (const ModifierRow& modifier : kModifierRows) {
        if ((wanted & static_cast<unsigned>(modifier.bit)) == 0) {
            continue;
        }
        const auto code =
            static_cast<std::uint32_t>(physicalKeyRow(modifier.canonicalKey).evdevCode);
        taken = key(code, true) && taken;
        addedModifierKeys_.push_back(code);
    }
    return taken;
}

bool VirtualKeyboard::releaseAddedModifiers() {
    bool taken = true;
    for (auto code = addedModifierKeys_.rbegin(); code != addedModifierKeys_.rend(); ++code) {
        if (pressed_.count(*code) != 0) {
            taken = key(*code, false) && taken;
        }
    }
    addedModifierKeys_.clear();
    return taken;
}

bool VirtualKeyboard::typeKeysym(std::uint32_t keysym) {
    const bool pressed = session_.keysym(keysym, true);
    return session_.keysym(keysym, false) && pressed;
}

bool VirtualKeyboard::releaseAll() {
    bool taken = true;
    const std::set<std::uint32_t> held = pressed_;
    for (auto code = held.rbegin(); code != held.rend(); ++code) {
        taken = key(*code, false) && taken;
    }
    addedModifierKeys_.clear();
    return taken;
}

}  // namespace pokelet::gnome
