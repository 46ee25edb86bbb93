// SPDX-License-Identifier: Apache-2.0
// The pokelet program on X11: clicks, drags, scrolls and bare button
// presses as a client receives them.
#include "tests/x11/pokelet_x11_protocol_fixture.h"

namespace pokelet_protocol_test {

// Sends pointer requests to pokelet and compares the button, motion and focus events that xev
// receives with what was asked. Most tests use run, which starts a pokelet, feeds it the requests
// and waits for its exit; the last one keeps a single pokelet alive, because it depends on what
// one process remembers between requests. Before a measured step the tests wait for the events of
// the preparation and then clear the witness, so that late arrivals are not counted.
TEST_F(PokeletOnX11, ClicksDragsAndScrollsArriveAsButtons) {
    struct Case {
        const char* name;
        nlohmann::json request;
        // Button events expected: type, button, root x, y, modifier state.
        std::vector<std::tuple<std::string, int, int, int, unsigned>> buttons;
    };
    // X reports scrolling as clicks of buttons 4 to 7. Here dy 100 is expected as two clicks of
    // button 5 and dx 40 as one click of button 7, the vertical ones first.
    const Case cases[] = {
        {"click with cmd",
         {{"op", "click"}, {"x", 120}, {"y", 80}, {"modifiers", {"cmd"}}},
         {{"ButtonPress", 1, 120, 80, XMod4}, {"ButtonRelease", 1, 120, 80, XMod4}}},
        {"double right click",
         {{"op", "click"}, {"x", 130}, {"y", 90}, {"button", "right"}, {"count", 2}},
         {{"ButtonPress", 3, 130, 90, 0},
          {"ButtonRelease", 3, 130, 90, 0},
          {"ButtonPress", 3, 130, 90, 0},
          {"ButtonRelease", 3, 130, 90, 0}}},
        {"drag",
         {{"op", "drag"},
          {"path", {{{"x", 10}, {"y", 20}}, {{"x", 200}, {"y", 150}}}},
          {"button", "middle"}},
         {{"ButtonPress", 2, 10, 20, 0}, {"ButtonRelease", 2, 200, 150, 0}}},
        {"scroll down and right",
         {{"op", "scroll"}, {"x", 300}, {"y", 200}, {"dy", 100}, {"dx", 40}},
         {{"ButtonPress", 5, 300, 200, 0},
          {"ButtonRelease", 5, 300, 200, 0},
          {"ButtonPress", 5, 300, 200, 0},
          {"ButtonRelease", 5, 300, 200, 0},
          {"ButtonPress", 7, 300, 200, 0},
          {"ButtonRelease", 7, 300, 200, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        witness_->clear();
        run({c.request});
        auto seen = witness_->waitForCount({"ButtonPress", "ButtonRelease"}, c.buttons.size());
        ASSERT_EQ(seen.size(), c.buttons.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            auto [type, button, x, y, state] = c.buttons[i];
            EXPECT_EQ(seen[i].type, type);
            EXPECT_EQ(seen[i].detail, button);
            EXPECT_EQ(seen[i].rootX, x);
            EXPECT_EQ(seen[i].rootY, y);
            // X gives the state from just before the event, so a release still carries its own
            // button bit. Releasing button 1 with cmd held reports 0x140; the mask leaves 0x40,
            // which is XMod4.
            EXPECT_EQ(seen[i].state & ModifierMasks, state);
        }
        EXPECT_EQ(serverState(xvfb_->display()).pointerMask, 0u);
    }
}

// The secure-input check of a remote request changes no window's focus,
// however many points a drag has.
TEST_F(PokeletOnX11, ARemoteDragLeavesTheFocusAlone) {
    nlohmann::json path = nlohmann::json::array();
    // The points run from (20, 40) to (335, 166).
    for (int i = 0; i < 64; ++i) {
        path.push_back({{"x", 20 + 5 * i}, {"y", 40 + 2 * i}});
    }
    run({{{"op", "type"}, {"text", "a"}}});
    // The focus and key events of this first run must have arrived before the clear, or they would
    // be counted against the drag.
    witness_->waitForCount({"KeyRelease"}, 1);
    witness_->clear();
    run({{{"op", "drag"}, {"path", path}, {"remote", true}, {"ownerPid", witness_->pid()}},
         {{"op", "type"}, {"text", "b"}, {"remote", true}, {"ownerPid", witness_->pid()}}});
    // The typed b comes after the drag, and X delivers events in order, so once its KeyRelease is
    // here the drag's events are here too.
    auto seen = witness_->waitFor([](const std::vector<SeenEvent>& events) {
        return !ofTypes(events, {"KeyRelease"}).empty();
    });
    // Proves that the drag took place; without it the zero focus counts below would show nothing.
    EXPECT_EQ(ofTypes(seen, {"ButtonRelease"}).size(), 1u);
    EXPECT_EQ(ofTypes(seen, {"FocusOut"}).size(), 0u);
    EXPECT_EQ(ofTypes(seen, {"FocusIn"}).size(), 0u);
}

TEST_F(PokeletOnX11, DragMotionCarriesTheHeldButton) {
    run({{{"op", "drag"},
          {"path", {{{"x", 10}, {"y", 20}}, {{"x", 50}, {"y", 60}}, {{"x", 90}, {"y", 100}}}}}});
    auto seen = witness_->waitForCount({"ButtonRelease"}, 1);
    auto all = ofTypes(witness_->waitFor([](auto&) { return true; }),
                       {"ButtonPress", "MotionNotify", "ButtonRelease"});
    // Motion from before the press, such as run's own move to (300, 200), is left out of the
    // comparison.
    auto press = std::find_if(all.begin(), all.end(),
                              [](const SeenEvent& e) { return e.type == "ButtonPress"; });
    std::vector<std::string> types;
    for (auto it = press; it != all.end(); ++it) {
        types.push_back(it->type);
        if (it->type == "MotionNotify") {
            EXPECT_EQ(it->state & 0x100, 0x100u);
        }
    }
    // Three path points give a press at the first, one motion to each of the other two, and the
    // release.
    EXPECT_EQ(types, (std::vector<std::string>{"ButtonPress", "MotionNotify", "MotionNotify",
                                               "ButtonRelease"}));
}

TEST_F(PokeletOnX11, ButtonsWithoutAPositionMoveNothing) {
    const std::vector<nlohmann::json> cases[] = {
        {{{"op", "mouse_down"}}, {{"op", "mouse_up"}}},
        {{{"op", "mouse_down"}, {"button", "right"}}, {{"op", "release_all"}}},
    };
    for (const auto& requests : cases) {
        SCOPED_TRACE(requests.front().dump());
        // Both runs skip run's own first move, and the positioning happens in a separate process,
        // so the measured pokelet is never told where the pointer is.
        run({{{"op", "move"}, {"x", 310}, {"y", 210}}}, false);
        witness_->waitFor([](const std::vector<SeenEvent>& e) {
            auto motions = ofTypes(e, {"MotionNotify"});
            return !motions.empty() && motions.back().rootX == 310 && motions.back().rootY == 210;
        });
        witness_->clear();
        run(requests, false);
        auto seen = witness_->waitForCount({"ButtonRelease"}, 1);
        auto all = ofTypes(witness_->waitFor([](auto&) { return true; }),
                           {"ButtonPress", "MotionNotify", "ButtonRelease"});
        std::vector<std::string> types;
        for (const auto& e : all) {
            types.push_back(e.type);
        }
        EXPECT_EQ(types, (std::vector<std::string>{"ButtonPress", "ButtonRelease"}));
    }
}

// A bare button press that pokelet refuses has read where the pointer was;
// when a person moves the pointer before the next request, that request's
// press still lands where it asks.
TEST_F(PokeletOnX11, APressAfterARefusedOneLandsWhereItIsAsked) {
    const std::string display = "DISPLAY=" + xvfb_->display();
    test_support::PipedChild pokelet(POKELET_PROGRAM, {}, {display});
    const auto answer = [&](const nlohmann::json& request) {
        pokelet.write(request.dump() + "\n");
        const auto line = pokelet.readLines(1, std::chrono::seconds(30));
        // A missing answer becomes a null value, in which a lookup of ok or error finds null, so
        // the expectation fails instead of the parser throwing.
        return line.empty() ? nlohmann::json() : nlohmann::json::parse(line);
    };
    EXPECT_EQ(answer({{"id", 1}, {"op", "move"}, {"x", 120}, {"y", 80}})["ok"], true);
    EXPECT_EQ(answer({{"id", 2}, {"op", "mouse_down"}, {"count", 0}})["error"], "invalid_count");
    // Another X client moves the pointer without pokelet being told. The next press asks for (120,
    // 80), the place of pokelet's own last move, so trusting a remembered position would put it at
    // (250, 150).
    ASSERT_EQ(std::system((display + " xdotool mousemove 250 150").c_str()), 0);
    witness_->waitFor([](const std::vector<SeenEvent>& e) {
        auto motions = ofTypes(e, {"MotionNotify"});
        return !motions.empty() && motions.back().rootX == 250 && motions.back().rootY == 150;
    });
    witness_->clear();
    EXPECT_EQ(answer({{"id", 3}, {"op", "mouse_down"}, {"x", 120}, {"y", 80}})["ok"], true);
    EXPECT_EQ(answer({{"id", 4}, {"op", "mouse_up"}, {"x", 120}, {"y", 80}})["ok"], true);
    auto buttons = witness_->waitForCount({"ButtonPress", "ButtonRelease"}, 2);
    ASSERT_EQ(buttons.size(), 2u);
    for (const auto& e : buttons) {
        EXPECT_EQ(std::pair(e.rootX, e.rootY), std::pair(120, 80)) << e.type;
    }
    pokelet.closeInput();
    EXPECT_EQ(pokelet.finish(std::chrono::seconds(30)).exitStatus, 0);
}

}  // namespace pokelet_protocol_test
