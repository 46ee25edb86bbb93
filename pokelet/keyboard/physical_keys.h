// SPDX-License-Identifier: Apache-2.0
// The rows of physical_keys.def as constant arrays: the modifiers and the
// physical keys, each with every fact the key tables and the X11 key mapping
// need. Plain data; the lookups are built from it elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "pokelet/platform.h"

namespace pokelet {

// Bits of a modifier mask (0 to 15): Shift, Control, Option, Command.
namespace ModifierBit {
inline constexpr int None = 0;
#define MODIFIER(bit, value, eventFlag, canonicalKey, ...) inline constexpr int bit = value;
#include "pokelet/keyboard/physical_keys.def"
}  // namespace ModifierBit

struct ModifierRow {
    int bit = 0;
    std::uint64_t eventFlag = 0;
    std::string_view canonicalKey;          // the code name of the key pressed for it
    std::array<std::string_view, 4> names;  // unused places are empty
};

struct PhysicalKeyRow {
    std::string_view codeName;
    std::uint16_t virtualKey = 0;
    int evdevCode = 0;
    int xKeycode = 0;
    std::uint32_t usKeysym = 0;
    int modifierBit = ModifierBit::None;
    std::array<std::string_view, 2> keyNames;  // unused places are empty
};

// In the order modifiers are pressed: shift, control, option, command.
inline constexpr ModifierRow kModifierRows[] = {
#define MODIFIER(bit, value, eventFlag, canonicalKey, ...) \
    {ModifierBit::bit, eventFlag, canonicalKey, {__VA_ARGS__}},
#include "pokelet/keyboard/physical_keys.def"
};

inline constexpr PhysicalKeyRow kPhysicalKeyRows[] = {
#define PHYSICAL_KEY(codeName, virtualKey, evdevCode, xKeycode, usKeysym, modifier, ...) \
    {codeName, virtualKey, evdevCode, xKeycode, usKeysym, ModifierBit::modifier, {__VA_ARGS__}},
#include "pokelet/keyboard/physical_keys.def"
};

// The row of a code name; the canonical key of every modifier has one.
constexpr const PhysicalKeyRow& physicalKeyRow(std::string_view codeName) {
    for (const PhysicalKeyRow& row : kPhysicalKeyRows) {
        if (row.codeName == codeName) {
            return row;
        }
    }
    return kPhysicalKeyRows[0];  // not reached for the names the tables use
}

// The row of a virtual key code; nullptr for a key the list lacks.
constexpr const PhysicalKeyRow* physicalKeyRowOf(std::uint16_t virtualKey) {
    for (const PhysicalKeyRow& row : kPhysicalKeyRows) {
        if (row.virtualKey == virtualKey) {
            return &row;
        }
    }
    return nullptr;
}

// The evdev code of a virtual key; nothing for a key without one.
constexpr std::optional<std::uint32_t> evdevCodeOf(std::uint16_t virtualKey) {
    const PhysicalKeyRow* row = physicalKeyRowOf(virtualKey);
    if (row == nullptr || row->evdevCode <= 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(row->evdevCode);
}

// Event flags -> modifier bits, and back.
constexpr unsigned bitsFromFlags(std::uint64_t flags) {
    unsigned bits = 0;
    for (const ModifierRow& modifier : kModifierRows) {
        if ((flags & modifier.eventFlag) != 0) {
            bits |= static_cast<unsigned>(modifier.bit);
        }
    }
    return bits;
}

constexpr std::uint64_t flagsFromBits(unsigned bits) {
    std::uint64_t flags = 0;
    for (const ModifierRow& modifier : kModifierRows) {
        if ((bits & static_cast<unsigned>(modifier.bit)) != 0) {
            flags |= modifier.eventFlag;
        }
    }
    return flags;
}

// The modifier bits that the keys of `pressed` (evdev codes) hold.
inline unsigned modifierBitsOfEvdevKeys(const std::set<std::uint32_t>& pressed) {
    unsigned bits = 0;
    for (const PhysicalKeyRow& row : kPhysicalKeyRows) {
        if (row.modifierBit != ModifierBit::None &&
            pressed.contains(static_cast<std::uint32_t>(row.evdevCode))) {
            bits |= static_cast<unsigned>(row.modifierBit);
        }
    }
    return bits;
}

// The evdev codes of the canonical keys of the modifiers that `flags` asks
// for and `held` lacks, in the order shift, control, option, command.
inline std::vector<std::uint32_t> modifierKeysToAdd(std::uint64_t flags, unsigned held) {
    const unsigned missing = bitsFromFlags(flags) & ~held;
    std::vector<std::uint32_t> codes;
    for (const ModifierRow& m : kModifierRows) {
        if ((missing & static_cast<unsigned>(m.bit)) != 0) {
            codes.push_back(static_cast<std::uint32_t>(physicalKeyRow(m.canonicalKey).evdevCode));
        }
    }
    return codes;
}

// Every canonical key is a row that supplies its modifier.
static_assert([] {
    for (const ModifierRow& modifier : kModifierRows) {
        if (physicalKeyRow(modifier.canonicalKey).modifierBit != modifier.bit) {
            return false;
        }
    }
    return true;
}());

}  // namespace pokelet
