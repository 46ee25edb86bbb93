// SPDX-License-Identifier: Apache-2.0
// The pure parts of the wlroots input backend's keyboard: the keymaps that
// carry typed text, and the modifier state its keys make.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <vector>

#include "pokelet/wlroots/keyboard_state.h"
#include "pokelet/wlroots/text_keymap.h"

namespace {

TEST(TextKeymap, BatchesReuseKeysAndSplitWhenThePoolIsFull) {
    using pokelet::wlroots::TextBatch;
    const auto pool = pokelet::wlroots::textKeyPool();
    ASSERT_GE(pool.size(), 8u);
    for (auto code : pool) {
        EXPECT_LT(code + 8, 256u) << "Xwayland's clients see keycodes below 256 only";
    }

    auto batches = pokelet::wlroots::textBatches(
        {XKB_KEY_a, XKB_KEY_eacute, XKB_KEY_a, XKB_KEY_Return, XKB_KEY_Tab});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].keysyms, (std::map<std::uint32_t, std::uint32_t>{
                                      {pool[0], XKB_KEY_a}, {pool[1], XKB_KEY_eacute}}));
    std::vector<std::uint32_t> codes;
    for (const auto& s : batches[0].strokes) {
        codes.push_back(s.evdevCode);
    }
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{pool[0], pool[1], pool[0], 28, 15}));

    // One more distinct character than the pool holds starts a second batch,
    // whose keys start again at the pool's first.
    std::vector<std::uint32_t> many;
    for (std::uint32_t i = 0; i <= pool.size(); ++i) {
        many.push_back(0x1004e00 + i);
    }
    batches = pokelet::wlroots::textBatches(many);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].keysyms.size(), pool.size());
    EXPECT_EQ(batches[1].keysyms, (std::map<std::uint32_t, std::uint32_t>{{pool[0], many.back()}}));
}

TEST(TextKeymap, KeymapCarriesTheKeysymsOnTheirKeys) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const auto pool = pokelet::wlroots::textKeyPool();
    auto compiled = pokelet::wlroots::keymapWithKeysyms(
        context, {{pool[0], XKB_KEY_eacute}, {pool[1], 0x101F600}});
    ASSERT_TRUE(compiled);
    // The text, as a client reads it.
    xkb_keymap* keymap = xkb_keymap_new_from_string(
        context, compiled->text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_NE(keymap, nullptr);
    xkb_state* state = xkb_state_new(keymap);
    const std::pair<std::uint32_t, xkb_keysym_t> expected[] = {
        {pool[0], XKB_KEY_eacute}, {pool[1], 0x101F600}, {30, XKB_KEY_a}, {28, XKB_KEY_Return}};
    for (const auto& [code, keysym] : expected) {
        EXPECT_EQ(xkb_state_key_get_one_sym(state, code + 8), keysym) << code;
    }
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
}

// The masks a client applies with wl_keyboard.modifiers, by the keymap's own
// modifier indices: held modifiers are depressed, Caps Lock locks until it
// is pressed again.
TEST(KeyboardState, ModifierMasksFollowTheKeys) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    auto keymap = pokelet::wlroots::keymapWithKeysyms(context, {});
    ASSERT_TRUE(keymap);
    auto bit = [&](const char* name) {
        return 1u << xkb_keymap_mod_get_index(keymap->keymap.get(), name);
    };
    const std::uint32_t shift = bit(XKB_MOD_NAME_SHIFT), ctrl = bit(XKB_MOD_NAME_CTRL),
                        alt = bit(XKB_MOD_NAME_ALT), lock = bit(XKB_MOD_NAME_CAPS);
    // evdev codes: 42 ShiftLeft, 54 ShiftRight, 29 ControlLeft, 56 AltLeft,
    // 58 CapsLock, 48 KeyB.
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, bool>> keys;
        pokelet::wlroots::ModifierMasks expected;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"shift held", {{42, true}}, {shift, 0, 0, 0}},
        {"shift and a letter", {{42, true}, {48, true}, {48, false}}, {shift, 0, 0, 0}},
        {"shift released", {{42, true}, {42, false}}, {}},
        {"both shifts, one released", {{42, true}, {54, true}, {42, false}}, {shift, 0, 0, 0}},
        {"control and alt", {{29, true}, {56, true}}, {ctrl | alt, 0, 0, 0}},
        {"caps lock pressed once", {{58, true}, {58, false}}, {0, 0, lock, 0}},
        {"caps lock pressed twice", {{58, true}, {58, false}, {58, true}, {58, false}}, {}},
    };
    for (const auto& c : cases) {
        pokelet::wlroots::KeyboardState state(keymap->keymap.get());
        for (const auto& [code, down] : c.keys) {
            state.key(code, down);
        }
        EXPECT_EQ(state.masks(), c.expected) << c.name;
    }
    xkb_context_unref(context);
}

}  // namespace
