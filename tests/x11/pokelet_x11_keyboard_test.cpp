// SPDX-License-Identifier: Apache-2.0
// Keys and text posted through the X11 input backend, as the witness
// window receives them, and the modifiers and keymap the server is left with.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "pokelet/x11/key_repeat.h"
#include "tests/x11/pokelet_x11_backend_fixture.h"

namespace pokelet_backend_test {
namespace {

TEST_F(X11Backend, CommandCArrivesAsCWithSuperAndLeavesNoModifierHeld) {
    post(key(8, true, pokelet::EventFlag::Command));
    platform_->sleep(20);
    post(key(8, false, pokelet::EventFlag::Command));
    platform_->sleep(20);
    endRequest();
    auto keys = witness_->waitForCount({"KeyRelease"}, 2);
    auto presses = ofTypes(witness_->waitFor([](auto&) { return true; }), {"KeyPress"});
    auto c = std::find_if(presses.begin(), presses.end(),
                          [](const SeenEvent& e) { return e.keysym == 0x63; });
    ASSERT_NE(c, presses.end());
    EXPECT_EQ(c->state & ModifierMasks, XMod4);
    EXPECT_EQ(observer_->modifierState(), 0u);
}

TEST_F(X11Backend, HeldShiftAndALetterArriveAsTheShiftedKeysym) {
    post(flagsChanged(56, true, pokelet::EventFlag::Shift));  // left shift down
    endRequest();
    EXPECT_EQ(observer_->modifierState(), XShift);
    post(key(0, true, pokelet::EventFlag::Shift));  // KeyA
    endRequest();
    post(key(0, false, pokelet::EventFlag::Shift));
    endRequest();
    post(flagsChanged(56, false, 0));
    endRequest();
    auto keysyms = typedKeysyms(1);
    ASSERT_EQ(keysyms.size(), 1u);
    EXPECT_EQ(keysyms[0], 0x41u);  // A
    EXPECT_EQ(observer_->modifierState(), 0u);
}

TEST_F(X11Backend, AKeyHeldBetweenRequestsDoesNotAutorepeat) {
    auto repeats = [&](std::uint8_t keycode) {
        return pokelet::x11::keyRepeats(observer_->conn, keycode).value_or(false);
    };
    ASSERT_TRUE(pokelet::x11::useXkb(observer_->conn));
    ASSERT_TRUE(repeats(38));
    post(key(0, true));  // KeyA, keycode 38
    endRequest();
    // Longer than the server's delay before it repeats a held key.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    post(key(0, false));
    endRequest();
    auto seen = witness_->waitForCount({"KeyRelease"}, 1);
    auto presses =
        ofTypes(witness_->waitFor([](auto&) { return false; }, std::chrono::milliseconds(100)),
                {"KeyPress"});
    EXPECT_EQ(presses.size(), 1u);
    EXPECT_TRUE(repeats(38));
}

TEST_F(X11Backend, TypingOnTheKeyCodeOfAHeldKeyLeavesItHeld) {
    post(key(0, true));  // KeyA (keycode 38) held
    endRequest();
    typeText(u"xyz");  // posted on key code 0 as well
    EXPECT_EQ(typedKeysyms(4), (std::vector<std::uint32_t>{0x61, 0x78, 0x79, 0x7a}));
    EXPECT_TRUE(observer_->keyDown(38));
    post(key(0, false));
    endRequest();
    EXPECT_FALSE(observer_->keyDown(38));
}

TEST_F(X11Backend, ReleasingAShiftKeyThatIsNotHeldPressesNothing) {
    post(flagsChanged(60, false, 0));  // right shift up, never pressed
    endRequest();
    EXPECT_EQ(observer_->modifierState(), 0u);
}

TEST_F(X11Backend, TypedTextArrivesAsItsCharactersAndTheKeymapIsRestored) {
    auto before = observer_->keymap();
    // 15 ASCII units put the emoji's surrogate pair across two chunks.
    std::u16string text = u"Hello, World!! \U0001F600 \u00e9\u00e0\u00fc \u20ac$";
    typeText(text);
    std::vector<std::uint32_t> expected;
    for (char32_t c : std::u32string(U"Hello, World!! \U0001F600 \u00e9\u00e0\u00fc \u20ac$")) {
        expected.push_back(c < 0x100 ? c : c == U'\u20ac' ? 0x20ac : 0x01000000 + c);
    }
    EXPECT_EQ(typedKeysyms(expected.size()), expected);
    idleUntilDone();
    EXPECT_EQ(observer_->keymap(), before);
}

TEST_F(X11Backend, ManyCharactersWithoutKeysShareTheSpareKeycodes) {
    auto before = observer_->keymap();
    // 48 different characters, more than there are spare keycodes; X names
    // no keysym of its own for them, so they arrive as Unicode keysyms.
    std::u32string letters;
    for (char32_t c = U'\u4e00'; c < U'\u4e30'; ++c) {
        letters.push_back(c);
    }
    std::u16string text(letters.begin(), letters.end());
    typeText(text);
    std::vector<std::uint32_t> expected;
    for (char32_t c : letters) {
        expected.push_back(0x01000000 + c);
    }
    EXPECT_EQ(typedKeysyms(expected.size()), expected);
    idleUntilDone();
    EXPECT_EQ(observer_->keymap(), before);
}

}  // namespace
}  // namespace pokelet_backend_test
