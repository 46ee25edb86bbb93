// SPDX-License-Identifier: Apache-2.0
#include "pokelet/keyboard/key_tables.h"

#include "pokelet/keyboard/physical_keys.h"

namespace pokelet {

namespace {

KeyTables buildTables() {
    KeyTables t;
    for (const ModifierRow& modifier : kModifierRows) {
        for (std::string_view name : modifier.names) {
            if (!name.empty()) {
                t.modifierFlags.emplace(name, modifier.eventFlag);
            }
        }
        t.canonicalModifiers.emplace_back(modifier.bit,
                                          physicalKeyRow(modifier.canonicalKey).virtualKey);
    }
    for (const PhysicalKeyRow& key : kPhysicalKeyRows) {
        t.physicalCodes.emplace(key.codeName, key.virtualKey);
        for (std::string_view name : key.keyNames) {
            if (!name.empty()) {
                t.keyCodes.emplace(name, key.virtualKey);
            }
        }
        if (key.modifierBit != ModifierBit::None) {
            t.modifierBits.emplace(key.virtualKey, key.modifierBit);
        }
    }
    return t;
}

}  // namespace

const KeyTables& keyTables() {
    static const KeyTables tables = buildTables();
    return tables;
}

int modifierBitOf(std::uint16_t virtualKey) {
    const auto& bits = keyTables().modifierBits;
    auto found = bits.find(virtualKey);
    return found == bits.end() ? ModifierBit::None : found->second;
}

}  // namespace pokelet
