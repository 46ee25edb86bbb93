// SPDX-License-Identifier: Apache-2.0
// The constant tables that translate key and modifier names into virtual key
// codes and event flags, derived from the rows of physical_keys.def. They are
// built once, before the first request, and never change.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pokelet/keyboard/physical_keys.h"

namespace pokelet {

struct KeyTables {
    // Modifier name ("cmd", "shift", ...) to its event flag.
    std::map<std::string, std::uint64_t, std::less<>> modifierFlags;
    // Lower-case key name ("a", "return", "f5", ...) to virtual key code.
    std::map<std::string, std::uint16_t, std::less<>> keyCodes;
    // Physical key name ("KeyA", "ShiftRight", ...) to virtual key code.
    std::map<std::string, std::uint16_t, std::less<>> physicalCodes;
    // Virtual key code of a modifier key to its modifier bit.
    std::map<std::uint16_t, int> modifierBits;
    // (modifier bit, left-hand key code), in the order modifiers are pressed.
    std::vector<std::pair<int, std::uint16_t>> canonicalModifiers;
};

// The tables, built on first use; the request loop asks for them at start-up.
const KeyTables& keyTables();

// The modifier bit of a key code, or 0 for a key that is not a modifier key.
int modifierBitOf(std::uint16_t virtualKey);

}  // namespace pokelet
