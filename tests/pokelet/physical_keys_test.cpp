// SPDX-License-Identifier: Apache-2.0
// Invariants of the one key list and of the tables derived from it: a row
// typed wrong, or a table that drops or bends a row, fails here.
#include "pokelet/keyboard/physical_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "pokelet/keyboard/held_state.h"
#include "pokelet/keyboard/key_tables.h"

namespace {

using namespace pokelet;

TEST(PhysicalKeyRows, XKeycodeIsTheEvdevCodePlusEight) {
    for (const PhysicalKeyRow& row : kPhysicalKeyRows) {
        EXPECT_EQ(row.xKeycode, row.evdevCode + 8) << row.codeName;
    }
}

TEST(PhysicalKeyRows, CodesAndKeycodesAreEachUsedOnce) {
    std::set<std::uint16_t> virtualKeys;
    std::set<int> xKeycodes;
    std::set<std::string_view> names;
    for (const PhysicalKeyRow& row : kPhysicalKeyRows) {
        EXPECT_TRUE(virtualKeys.insert(row.virtualKey).second) << row.codeName;
        EXPECT_TRUE(xKeycodes.insert(row.xKeycode).second) << row.codeName;
        EXPECT_TRUE(names.insert(row.codeName).second) << row.codeName;
    }
}

TEST(PhysicalKeyRows, EveryNameResolvesToItsRow) {
    const KeyTables& t = keyTables();
    std::size_t keyNames = 0;
    for (const PhysicalKeyRow& row : kPhysicalKeyRows) {
        SCOPED_TRACE(std::string(row.codeName));
        EXPECT_EQ(t.physicalCodes.at(std::string(row.codeName)), row.virtualKey);
        EXPECT_EQ(modifierBitOf(row.virtualKey), row.modifierBit);
        for (std::string_view name : row.keyNames) {
            if (name.empty()) {
                continue;
            }
            ++keyNames;
            EXPECT_EQ(t.keyCodes.at(std::string(name)), row.virtualKey) << name;
        }
    }
    // Nothing in the tables that no row gave.
    EXPECT_EQ(t.physicalCodes.size(), std::size(kPhysicalKeyRows));
    EXPECT_EQ(t.keyCodes.size(), keyNames);
}

TEST(ModifierRows, AgreeWithTheModifierKeysOfTheKeyRows) {
    const KeyTables& t = keyTables();
    std::map<int, int> keysPerBit;
    for (const PhysicalKeyRow& row : kPhysicalKeyRows) {
        if (row.modifierBit != ModifierBit::None) {
            ++keysPerBit[row.modifierBit];
        }
    }
    int allBits = 0;
    std::size_t modifierNames = 0;
    for (std::size_t i = 0; i < std::size(kModifierRows); ++i) {
        const ModifierRow& modifier = kModifierRows[i];
        SCOPED_TRACE(modifier.bit);
        // One bit each, pressed in the order of their bits.
        EXPECT_EQ(modifier.bit, 1 << i);
        allBits |= modifier.bit;
        // A left and a right key supply each modifier, the left one canonical.
        EXPECT_EQ(keysPerBit[modifier.bit], 2);
        const PhysicalKeyRow& canonical = physicalKeyRow(modifier.canonicalKey);
        EXPECT_EQ(canonical.codeName, modifier.canonicalKey);
        EXPECT_TRUE(canonical.codeName.ends_with("Left"));
        EXPECT_EQ(t.canonicalModifiers.at(i),
                  (std::pair<int, std::uint16_t>{modifier.bit, canonical.virtualKey}));
        EXPECT_EQ(maskFlags(modifier.bit), modifier.eventFlag);
        for (std::string_view name : modifier.names) {
            if (!name.empty()) {
                ++modifierNames;
                EXPECT_EQ(t.modifierFlags.at(std::string(name)), modifier.eventFlag) << name;
            }
        }
    }
    EXPECT_EQ(allBits, 15);
    EXPECT_EQ(keysPerBit.size(), std::size(kModifierRows));
    EXPECT_EQ(t.modifierFlags.size(), modifierNames);
    EXPECT_EQ(t.canonicalModifiers.size(), std::size(kModifierRows));
}

}  // namespace
