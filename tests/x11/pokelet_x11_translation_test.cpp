// SPDX-License-Identifier: Apache-2.0
// How the X11 input backend translates the port's events into X input,
// without a server: modifier keys around events, keystrokes for text, and
// physical keys to keycodes.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "pokelet/x11/keymap.h"
#include "pokelet/x11/modifier_keys.h"
#include "pokelet/x11/physical_key_map.h"
#include "pokelet/x11/text_strokes.h"

namespace {

using namespace pokelet::x11;

// Shift 50, Control 37, Alt 64, Super 133; right shift 62.
ModifierKeys modifierKeys() {
    return ModifierKeys({{50, 1}, {62, 1}, {37, 2}, {64, 4}, {133, 8}}, {50, 37, 64, 133});
}

TEST(ModifierKeys, EventFlagsArePressedAroundEventsAndUndoneAtTheEnd) {
    auto m = modifierKeys();
    EXPECT_EQ(m.adjustTo(8 | 1), (std::vector<KeyAction>{{50, true}, {133, true}}));
    EXPECT_EQ(m.adjustTo(8 | 1), std::vector<KeyAction>{});
    EXPECT_EQ(m.adjustTo(2), (std::vector<KeyAction>{{50, false}, {133, false}, {37, true}}));
    EXPECT_EQ(m.restore(), (std::vector<KeyAction>{{37, false}}));
    EXPECT_EQ(m.restore(), std::vector<KeyAction>{});
}

TEST(ModifierKeys, HeldKeysAreLetGoForTheMomentAndPressedAgain) {
    auto m = modifierKeys();
    EXPECT_EQ(m.flagsChanged(62, true), (std::vector<KeyAction>{{62, true}}));
    EXPECT_EQ(m.heldBits(), 1u);
    // An event without shift lifts the held right shift; one with shift
    // presses that key again, not the canonical left one.
    EXPECT_EQ(m.adjustTo(0), (std::vector<KeyAction>{{62, false}}));
    EXPECT_EQ(m.adjustTo(1), (std::vector<KeyAction>{{62, true}}));
    // Care only for what is asked: shift stays as it is.
    EXPECT_EQ(m.adjustTo(4, 15 & ~1u), (std::vector<KeyAction>{{64, true}}));
    // A flags change also undoes the temporary option.
    EXPECT_EQ(m.flagsChanged(62, false), (std::vector<KeyAction>{{62, false}, {64, false}}));
    EXPECT_EQ(m.heldBits(), 0u);
}

// Letting go of a held key that an event lifted for the moment sends its
// release only: it is not pressed again first.
TEST(ModifierKeys, ALiftedHeldKeyIsNotTappedWhenLetGo) {
    auto m = modifierKeys();
    EXPECT_EQ(m.flagsChanged(133, true), (std::vector<KeyAction>{{133, true}}));
    EXPECT_EQ(m.adjustTo(0), (std::vector<KeyAction>{{133, false}}));
    EXPECT_EQ(m.flagsChanged(133, false), (std::vector<KeyAction>{{133, false}}));
    EXPECT_EQ(m.heldBits(), 0u);
}

TEST(ModifierKeys, APressOfAHeldKeyIsNotRepeatedAndAnyReleaseIsSent) {
    auto m = modifierKeys();
    m.flagsChanged(50, true);
    EXPECT_EQ(m.flagsChanged(50, true), std::vector<KeyAction>{});
    EXPECT_EQ(m.flagsChanged(62, true), (std::vector<KeyAction>{{62, true}}));
    EXPECT_EQ(m.flagsChanged(50, false), (std::vector<KeyAction>{{50, false}}));
    EXPECT_EQ(m.heldBits(), 1u);
    // A key that was never pressed here may be down from an earlier process.
    EXPECT_EQ(m.flagsChanged(133, false), (std::vector<KeyAction>{{133, false}}));
}

// A small US-like map from keycode 10, two columns per key.
Keymap smallKeymap() {
    return Keymap(10, 2,
                  {
                      0x61, 0x41,    // 10: a A
                      0x31, 0x21,    // 11: 1 !
                      0, 0,          // 12: spare
                      0xff0d, 0,     // 13: Return
                      0xe9, 0,       // 14: eacute alone
                      0x10020ac, 0,  // 15: EuroSign as a Unicode keysym
                      0, 0,          // 16: spare
                  });
}

TEST(TextStrokes, KeymapCharactersUseTheirKeyOthersASpareKeycode) {
    auto km = smallKeymap();
    struct Case {
        char32_t c;
        bool capsLock;
        std::optional<Stroke> stroke;
    };
    const Case cases[] = {
        {U'a', false, Stroke{10, 0, 0}},
        {U'A', false, Stroke{10, 1, 0}},
        {U'!', false, Stroke{11, 1, 0}},
        {U'\n', false, Stroke{13, 0, 0}},
        {U'\u20ac', false, Stroke{15, 0, 0}},
        {U'z', false, Stroke{0, 0, 0x7a}},
        {U'\U0001F600', false, Stroke{0, 0, 0x101f600}},
        {U'\t', false, Stroke{0, 0, 0xff09}},
        // Caps Lock would change a letter's case: a spare keycode.
        {U'a', true, Stroke{0, 0, 0x61}},
        {U'\u00e9', true, Stroke{0, 0, 0xe9}},
        // Text is text: backspace, escape and delete are no keys.
        {U'\b', false, std::nullopt},
        {U'\x1b', false, std::nullopt},
        {U'\x7f', false, std::nullopt},
        {U'\u00e9', false, Stroke{14, 0, 0}},
        {U'1', true, Stroke{11, 0, 0}},
        {U'\x01', false, std::nullopt},
        {U'\u0085', false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(strokeFor(c.c, km, c.capsLock), c.stroke);
    }
    EXPECT_EQ(km.spareKeycodes({16}), std::vector<Keycode>{12});
}

// Characters are looked up in the group in effect: a character only the
// other group has goes through a spare keycode.
TEST(TextStrokes, CharactersComeFromTheActiveGroup) {
    constexpr Keysym CyrillicA = 0x6c1, CyrillicCapitalA = 0x6e1;
    Keymap km(10, 4,
              {
                  0x61, 0x41, CyrillicA, CyrillicCapitalA,  // 10: a A | а А
                  0x20, 0, 0x20, 0,                         // 11: space in both
              });
    struct Case {
        char32_t c;
        int group;
        Stroke stroke;
    };
    const Case cases[] = {
        {U'a', 0, {10, 0, 0}},      {U'a', 1, {0, 0, 0x61}},
        {U'\u0410', 1, {10, 1, 0}}, {U'\u0430', 0, {0, 0, CyrillicA}},
        {U' ', 1, {11, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(strokeFor(c.c, km, false, c.group), c.stroke);
    }
    // Caps Lock follows the letter pair of the group in effect.
    EXPECT_EQ(strokeFor(U'\u0430', km, true, 1), (Stroke{0, 0, CyrillicA}));
}

TEST(PhysicalKeyMap, TheLiveKeymapWinsWhereItPutsTheKeysymElsewhere) {
    // KeyA (virtual 0) is keycode 38 on the standard map; here 'a' is on 10.
    auto keyA = physicalKey(0);
    ASSERT_TRUE(keyA);
    EXPECT_EQ(liveKeycode(*keyA, smallKeymap()), 10);
    // Keys the map lacks keep their standard keycode.
    auto f19 = physicalKey(80);
    ASSERT_TRUE(f19);
    EXPECT_EQ(liveKeycode(*f19, smallKeymap()), f19->standardKeycode);
    EXPECT_FALSE(physicalKey(52));
}

// The modifier keys of a keymap that puts some elsewhere: a modifier counts
// by the first keysym of its keycode, and each canonical key is where the
// keymap puts its keysym (its standard keycode when the keymap lacks it).
TEST(PhysicalKeyMap, ModifierKeycodesFollowTheLiveKeymap) {
    constexpr Keycode first = 37;
    std::vector<Keysym> keysyms(2 * (134 - first), NoSymbol);
    auto put = [&](Keycode keycode, int column, Keysym keysym) {
        keysyms[2 * (keycode - first) + column] = keysym;
    };
    put(37, 0, 0xffe3);  // Control_L where the standard keymap has it
    put(60, 0, 0xffe1);  // Shift_L on 60, not 50
    put(64, 0, 0xffe7);  // Meta_L on the Alt key, and no Alt_L anywhere
    put(70, 1, 0xffe2);  // Shift_R only on the shifted level
    put(71, 0, 0x61);    // 'a'
    const ModifierKeycodes keys = modifierKeycodes(Keymap(first, 2, keysyms));
    EXPECT_EQ(keys.canonical, (std::array<Keycode, 4>{60, 37, 64, 133}));
    EXPECT_EQ(keys.bitOfKeycode,
              (std::map<Keycode, unsigned>{{37, 2}, {60, 1}, {64, 4}, {133, 8}}));
}

TEST(PhysicalKeyMap, ModifiersFollowTheKeyList) {
    // Each modifier row's keysym stands for its own bit, and no other row's does.
    for (const pokelet::PhysicalKeyRow& row : pokelet::kPhysicalKeyRows) {
        EXPECT_EQ(modifierBitOfKeysym(row.usKeysym), static_cast<unsigned>(row.modifierBit))
            << row.codeName;
    }
    EXPECT_EQ(modifierBitOfKeysym(0xffe7), 4u);  // Meta_L, which X puts on the Alt keys
    // Left Shift, Control, Alt and Super of the standard keymap, in press order.
    const auto canonical = canonicalModifierKeys();
    const std::pair<unsigned, Keycode> expected[] = {{1, 50}, {2, 37}, {4, 64}, {8, 133}};
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        EXPECT_EQ(canonical[i].bit, expected[i].first);
        EXPECT_EQ(canonical[i].key.standardKeycode, expected[i].second);
    }
    for (unsigned bits = 0; bits < 16; ++bits) {
        EXPECT_EQ(pokelet::bitsFromFlags(pokelet::flagsFromBits(bits)), bits);
    }
    EXPECT_EQ(pokelet::flagsFromBits(15), 0x1E0000u);
}

}  // namespace
