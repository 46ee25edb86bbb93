// SPDX-License-Identifier: Apache-2.0
// Every keymap change makes every X client read its keymap again, so a text
// borrows keycodes for its characters once, not once per chunk: counted as
// the MappingNotify events that a plain client of the display receives.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "tests/x11/server_state.h"
#include "x11/connection.h"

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

}  // namespace
