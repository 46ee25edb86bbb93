// SPDX-License-Identifier: Apache-2.0
// Which key and modifier keys type a character on the keymap KWin hands its
// clients, and what cannot be typed there, on real XKB layouts.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>

#include "pokelet/kde/seat_keymap.h"

namespace {

using pokelet::kde::Stroke;
using pokelet::kde::strokeFor;

struct Keymap {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    explicit Keymap(const char* layout) {
        const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    ~Keymap() {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;
};

TEST(SeatKeymap, StrokesOnRealLayouts) {
    const Stroke shifted{0, {KEY_LEFTSHIFT}};
    struct Case {
        const char* layout;
        xkb_keysym_t keysym;
        std::optional<Stroke> expected;
    };
    const Case cases[] = {
        {"us", XKB_KEY_a, Stroke{KEY_A, {}}},
        {"us", XKB_KEY_A, Stroke{KEY_A, shifted.modifierKeys}},
        {"us", XKB_KEY_asciitilde, Stroke{KEY_GRAVE, shifted.modifierKeys}},
        {"us", XKB_KEY_Return, Stroke{KEY_ENTER, {}}},
        {"us", XKB_KEY_space, Stroke{KEY_SPACE, {}}},
        {"us", XKB_KEY_Tab, Stroke{KEY_TAB, {}}},
        // Not on the US layout at all.
        {"us", XKB_KEY_eacute, std::nullopt},
        {"us", 0x0100'1F600, std::nullopt},
        // German: the letters swap places, and "@" is on the level-three
        // shift (AltGr) with Q.
        {"de", XKB_KEY_z, Stroke{KEY_Y, {}}},
        {"de", XKB_KEY_udiaeresis, Stroke{KEY_LEFTBRACE, {}}},
        {"de", XKB_KEY_at, Stroke{KEY_Q, {KEY_RIGHTALT}}},
        {"de", XKB_KEY_Udiaeresis, Stroke{KEY_LEFTBRACE, shifted.modifierKeys}},
    };
    for (const Case& c : cases) {
        Keymap k(c.layout);
        ASSERT_NE(k.keymap, nullptr) << c.layout;
        EXPECT_EQ(strokeFor(k.keymap, c.keysym), c.expected) << c.layout << " " << c.keysym;
    }
}

}  // namespace
