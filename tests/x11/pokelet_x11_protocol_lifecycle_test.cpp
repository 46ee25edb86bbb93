// SPDX-License-Identifier: Apache-2.0
// The pokelet program on X11: what a stopped pokelet put back, what a
// starting one leaves alone, and a pokelet without a display.
#include "tests/x11/pokelet_x11_protocol_fixture.h"

namespace pokelet_protocol_test {

bool keyRepeats(const ::x11::Connection& c, int keycode) {
    ::x11::Reply<xcb_xkb_use_extension_reply_t> xkb(
        xcb_xkb_use_extension_reply(c.get(), xcb_xkb_use_extension(c.get(), 1, 0), nullptr));
    ::x11::Reply<xcb_xkb_get_controls_reply_t> controls(xcb_xkb_get_controls_reply(
        c.get(), xcb_xkb_get_controls(c.get(), XCB_XKB_ID_USE_CORE_KBD), nullptr));
    return controls && (controls->perKeyRepeat[keycode / 8] >> (keycode % 8) & 1) != 0;
}

// Whether the server holds the key down.
bool keyIsDown(const ::x11::Connection& c, int keycode) {
    ::x11::Reply<xcb_query_keymap_reply_t> keys(
        xcb_query_keymap_reply(c.get(), xcb_query_keymap(c.get()), nullptr));
    return keys && (keys->keys[keycode / 8] >> (keycode % 8) & 1) != 0;
}

// A pokelet that is stopped while it has keycodes borrowed and a held key's
// autorepeat off leaves neither so: a stop signal puts them back before it
// exits, and after a kill the next pokelet to start puts them back.
TEST_F(PokeletOnX11, WhatAStoppedPokeletChangedIsPutBack) {
    constexpr int KeycodeA = 38;
    struct Case {
        const char* name;
        int signal;
    };
    const Case cases[] = {{"terminated", SIGTERM},
                          {"interrupted", SIGINT},
                          {"hung up", SIGHUP},
                          {"killed, then another starts", SIGKILL}};
    auto c = ::x11::Connection::open(xvfb_->display().c_str());
    ASSERT_TRUE(c);
    auto before = serverState(xvfb_->display()).keymap;
    ASSERT_TRUE(keyRepeats(*c, KeycodeA));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::u32string text = ideographs(400, 60);
        test_support::PipedChild pokelet(POKELET_PROGRAM, {}, {"DISPLAY=" + xvfb_->display()});
        pokelet.write(R"({"id":0,"op":"key_down","code":"KeyA","modifiers":0})"
                      "\n");
        ASSERT_NE(pokelet.readLines(1, std::chrono::seconds(10)), "");
        witness_->clear();
        pokelet.write(nlohmann::json{{"id", 1}, {"op", "type"}, {"text", utf8Of(text)}}.dump() +
                      "\n");
        // Mid-type: once keycodes are borrowed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (serverState(xvfb_->display()).keymap == before &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(serverState(xvfb_->display()).keymap, before);
        EXPECT_FALSE(keyRepeats(*c, KeycodeA));
        kill(pokelet.pid(), k.signal);
        pokelet.finish(std::chrono::seconds(30));
        if (k.signal == SIGKILL) {
            EXPECT_NE(serverState(xvfb_->display()).keymap, before);
            auto next = test_support::runChild(POKELET_PROGRAM,
                                               R"({"id":2,"op":"permissions"})"
                                               "\n",
                                               {"DISPLAY=" + xvfb_->display()});
            EXPECT_EQ(next.exitStatus, 0);
        }
        EXPECT_EQ(serverState(xvfb_->display()).keymap, before);
        EXPECT_TRUE(keyRepeats(*c, KeycodeA));
        // A stop signal lets go of the held key too; only a kill leaves it down.
        const bool stillDown = keyIsDown(*c, KeycodeA);
        EXPECT_EQ(stillDown, k.signal == SIGKILL);
        if (stillDown) {
            xcb_test_fake_input(c->get(), XCB_KEY_RELEASE, KeycodeA, XCB_CURRENT_TIME,
                                XCB_WINDOW_NONE, 0, 0, 0);
            c->sync();
        }
    }
}

// A pokelet that starts leaves what a running one changed alone.
TEST_F(PokeletOnX11, AStartingPokeletLeavesARunningOnesChangesAlone) {
    constexpr int KeycodeA = 38;
    auto c = ::x11::Connection::open(xvfb_->display().c_str());
    ASSERT_TRUE(c);
    test_support::PipedChild first(POKELET_PROGRAM, {}, {"DISPLAY=" + xvfb_->display()});
    first.write(R"({"id":0,"op":"key_down","code":"KeyA","modifiers":0})"
                "\n");
    ASSERT_NE(first.readLines(1, std::chrono::seconds(10)), "");
    ASSERT_FALSE(keyRepeats(*c, KeycodeA));
    auto second = test_support::runChild(POKELET_PROGRAM,
                                         R"({"id":1,"op":"permissions"})"
                                         "\n",
                                         {"DISPLAY=" + xvfb_->display()});
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_FALSE(keyRepeats(*c, KeycodeA));
    first.write(R"({"id":2,"op":"key_up","code":"KeyA","modifiers":0})"
                "\n");
    ASSERT_NE(first.readLines(1, std::chrono::seconds(10)), "");
    EXPECT_TRUE(keyRepeats(*c, KeycodeA));
    first.finish(std::chrono::seconds(30));
}

// Text is text: line breaks and tabs are keys, other control characters are
// skipped, and a "\r\n" is one Return.

TEST(PokeletWithoutDisplay, PostingIsRefusedForMissingPermission) {
    auto result = test_support::runChild(POKELET_PROGRAM,
                                         R"({"id":1,"op":"click","x":1,"y":2})"
                                         "\n"
                                         R"({"id":2,"op":"permissions"})"
                                         "\n",
                                         {"DISPLAY"});
    ASSERT_EQ(result.exitStatus, 0);
    auto lines = test_support::lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        nlohmann::json::parse(lines[0]),
        (nlohmann::json{{"id", 1}, {"ok", false}, {"error", "permission_missing:accessibility"}}));
    EXPECT_EQ(nlohmann::json::parse(lines[1])["data"],
              (nlohmann::json{
                  {"screenRecording", false}, {"postEvents", false}, {"accessibility", false}}));
}

}  // namespace pokelet_protocol_test
