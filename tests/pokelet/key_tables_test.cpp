// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <set>

#include "pokelet/keyboard/key_tables.h"

namespace {

using pokelet::keyTables;

TEST(KeyTables, HaveTheirFullSizes) {
    const auto& t = keyTables();
    EXPECT_EQ(t.modifierFlags.size(), 9u);
    EXPECT_EQ(t.keyCodes.size(), 82u);
    EXPECT_EQ(t.physicalCodes.size(), 109u);
    EXPECT_EQ(t.modifierBits.size(), 8u);
    EXPECT_EQ(t.canonicalModifiers.size(), 4u);
}

TEST(KeyTables, PhysicalCodesNameEachKeyOnce) {
    std::set<std::uint16_t> codes;
    for (const auto& [name, code] : keyTables().physicalCodes) {
        EXPECT_TRUE(codes.insert(code).second) << name << " repeats code " << code;
    }
    // Caps Lock, Fn, the ISO section key and the unused codes stay unnamed.
    const std::uint16_t unnamed[] = {52, 57, 63, 66, 68,  70,  72,  73,  74,
                                     77, 93, 94, 95, 102, 104, 108, 110, 112};
    for (std::uint16_t missing : unnamed) {
        EXPECT_FALSE(codes.contains(missing)) << missing;
    }
}

TEST(KeyTables, NoNameIsBothAModifierAndAKey) {
    for (const auto& [name, flag] : keyTables().modifierFlags) {
        EXPECT_FALSE(keyTables().keyCodes.contains(name)) << name;
    }
}

TEST(KeyTables, ModifierKeysAreExactlyThePhysicalModifiers) {
    const auto& t = keyTables();
    const std::pair<const char*, int> modifiers[] = {
        {"ShiftLeft", 1}, {"ShiftRight", 1}, {"ControlLeft", 2}, {"ControlRight", 2},
        {"AltLeft", 4},   {"AltRight", 4},   {"MetaLeft", 8},    {"MetaRight", 8},
    };
    for (const auto& [name, bit] : modifiers) {
        EXPECT_EQ(pokelet::modifierBitOf(t.physicalCodes.at(name)), bit) << name;
    }
    for (const auto& [bit, code] : t.canonicalModifiers) {
        EXPECT_EQ(pokelet::modifierBitOf(code), bit);
    }
    EXPECT_EQ(pokelet::modifierBitOf(0), 0);
}

struct Lookup {
    const char* name;
    int code;  // -1: not in the table
};

TEST(KeyTables, NameLookups) {
    const auto& t = keyTables();
    auto find = [](const auto& table, const char* name) {
        auto it = table.find(name);
        return it == table.end() ? -1 : static_cast<int>(it->second);
    };
    const Lookup keyNames[] = {
        {"delete", 117},   {"forward_delete", 117},
        {"backspace", 51}, {"\\", 42},
        {"'", 39},         {"`", 50},
        {"f12", 111},      {"f13", -1},
        {"A", -1},         {"cmd", -1},
    };
    for (const auto& l : keyNames) {
        EXPECT_EQ(find(t.keyCodes, l.name), l.code) << l.name;
    }
    const Lookup physicalNames[] = {
        {"KeyA", 0},     {"keya", -1},      {"KEYA", -1},        {"F13", 105},
        {"f13", -1},     {"MetaRight", 54}, {"meta", -1},        {"IntlBackslash", 10},
        {"Insert", 114}, {"F17", 64},       {"NumpadEqual", 81},
    };
    for (const auto& l : physicalNames) {
        EXPECT_EQ(find(t.physicalCodes, l.name), l.code) << l.name;
    }
}

}  // namespace
