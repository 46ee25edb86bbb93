// SPDX-License-Identifier: Apache-2.0
// Every keymap change makes every X client read its keymap again, so a text
// borrows keycodes for its characters once, not once per chunk: counted as
// the MappingNotify events that a plain client of the display receives. And
// a keycode another client remaps meanwhile keeps that client's mapping.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/server_state.h"
#include "x11/connection.h"
#include "x11/queries.h"

namespace {

using nlohmann::json;

std::string utf8Of(char32_t c) {
    std::string s;
    s += static_cast<char>(0xe0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    s += static_cast<char>(0x80 | (c & 0x3f));
    return s;
}

// The keymap changes a client sees while pokelet types `text` and gives its
// borrowed keycodes back.
int keymapChangesWhileTyping(const std::string& display, const std::string& text) {
    auto client = ::x11::Connection::open(display.c_str());
    const auto before = pokelet_test::serverState(display).keymap;
    auto result = test_support::runChild(
        POKELET_PROGRAM, json{{"id", 1}, {"op", "type"}, {"text", text}}.dump() + "\n",
        {"DISPLAY=" + display});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(json::parse(result.out)["ok"], true) << result.out;
    // pokelet has ended: what it borrowed is back, and the client's
    // connection holds every event the server sent meanwhile.
    EXPECT_EQ(pokelet_test::serverState(display).keymap, before);
    client->sync();
    int changes = 0;
    client->pumpEvents([&](const xcb_generic_event_t& e) {
        changes += (e.response_type & 0x7f) == XCB_MAPPING_NOTIFY ? 1 : 0;
    });
    return changes;
}

TEST(KeymapChanges, ATextBorrowsItsKeycodesOnceWhateverItsLength) {
    test_support::Xvfb xvfb({1024, 768, false, {}});
    ASSERT_TRUE(xvfb.running());
    // Twelve characters that no keymap has, and the same twelve sixteen times
    // over: one chunk against twelve.
    std::string once;
    for (char32_t c = 0x4e00; c < 0x4e0c; ++c) {
        once += utf8Of(c);
    }
    std::string many;
    for (int i = 0; i < 16; ++i) {
        many += once;
    }
    const int forOne = keymapChangesWhileTyping(xvfb.display(), once);
    EXPECT_GE(forOne, 1);
    // A keycode that is not next to another one borrowed is a change of its
    // own, so the counts vary a little with the keycodes picked; borrowing
    // per chunk would multiply them by the chunks.
    EXPECT_LT(keymapChangesWhileTyping(xvfb.display(), many), 2 * forOne);
}

// Another client (a person's xmodmap) remaps a keycode pokelet borrowed while
// a text is typed: that keycode keeps the new mapping, and every other
// keycode gets its own row back.
TEST(KeymapChanges, AKeycodeRemappedMeanwhileKeepsItsNewMapping) {
    constexpr xcb_keysym_t kF19 = 0xffd0;
    test_support::Xvfb xvfb({1024, 768, false, {}});
    ASSERT_TRUE(xvfb.running());
    auto person = ::x11::Connection::open(xvfb.display().c_str());
    ASSERT_TRUE(person);
    auto mapping = ::x11::readKeyboardMapping(*person);
    ASSERT_TRUE(mapping);
    const auto width = static_cast<std::size_t>(mapping->keysymsPerKeycode);
    const std::vector<xcb_keysym_t> before = mapping->keysyms;

    // Four times the Greek alphabet: 48 characters no keymap of Xvfb has.
    std::string greek;
    for (int round = 0; round < 4; ++round) {
        for (char32_t c = 0x391; c <= 0x3c9; ++c) {
            if (c != 0x3a2 && (c <= 0x3a9 || c >= 0x3b1)) {
                greek += static_cast<char>(0xc0 | (c >> 6));
                greek += static_cast<char>(0x80 | (c & 0x3f));
            }
        }
    }
    test_support::PipedChild pokelet(POKELET_PROGRAM, {}, {"DISPLAY=" + xvfb.display()});
    pokelet.write(json{{"id", 1}, {"op", "type"}, {"text", greek}}.dump() + "\n");

    // Once pokelet has borrowed keycodes: the first of them (a keycode that
    // was empty) is remapped.
    std::vector<xcb_keysym_t> now = before;
    auto borrowedRow = [&]() -> std::optional<std::size_t> {
        for (std::size_t r = 0; r * width < now.size(); ++r) {
            auto at = static_cast<std::ptrdiff_t>(r * width);
            bool wasEmpty = std::all_of(before.begin() + at, before.begin() + at + width,
                                        [](xcb_keysym_t k) { return k == 0; });
            if (wasEmpty && now[r * width] != 0) {
                return r;
            }
        }
        return std::nullopt;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!borrowedRow() && std::chrono::steady_clock::now() < deadline) {
        now = pokelet_test::serverState(xvfb.display()).keymap;
    }
    ASSERT_TRUE(borrowedRow());
    const std::size_t row = *borrowedRow();
    const auto keycode = static_cast<xcb_keycode_t>(mapping->minKeycode + row);
    std::vector<xcb_keysym_t> f19(width, 0);
    f19[0] = kF19;
    xcb_change_keyboard_mapping(person->get(), 1, keycode, static_cast<std::uint8_t>(width),
                                f19.data());
    person->sync();
    // The row as the server keeps it (it fills in the second group).
    auto rowOf = [&](const std::vector<xcb_keysym_t>& keymap) {
        auto begin = keymap.begin() + static_cast<std::ptrdiff_t>(row * width);
        return std::vector<xcb_keysym_t>(begin, begin + static_cast<std::ptrdiff_t>(width));
    };
    const std::vector<xcb_keysym_t> remapped =
        rowOf(pokelet_test::serverState(xvfb.display()).keymap);
    ASSERT_EQ(remapped[0], kF19);

    EXPECT_EQ(json::parse(pokelet.readLines(1, std::chrono::seconds(60)))["ok"], true);
    pokelet.closeInput();
    EXPECT_EQ(pokelet.finish(std::chrono::seconds(30)).exitStatus, 0);

    std::vector<xcb_keysym_t> expected = before;
    std::copy(remapped.begin(), remapped.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(row * width));
    const auto after = pokelet_test::serverState(xvfb.display()).keymap;
    EXPECT_EQ(rowOf(after), remapped) << "keycode " << int{keycode};
    EXPECT_EQ(after, expected);
}

}  // namespace
