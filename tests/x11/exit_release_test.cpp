// SPDX-License-Identifier: Apache-2.0
// Nothing pokelet held outlives it: after a stop signal or the end of its
// input, the server holds no key or button of pokelet's, and an application
// (xev) received their releases.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/pokelet_xev_witness.h"
#include "tests/x11/server_state.h"

namespace {

using pokelet_test::keysAndButtons;
using pokelet_test::SeenEvent;
using pokelet_test::serverState;
using pokelet_test::XevWitness;

// Presses Shift, A and the first mouse button through a fresh pokelet for each way of ending it,
// then checks the releases from two sides. serverState tells what the X server holds down, and the
// xev witness tells which events an application received and in what order. Both are checked while
// pokelet runs and again after it has ended, with the witness cleared in between so that the
// presses don't count as releases.
constexpr int kKeycodeShiftLeft = 50;
constexpr int kKeycodeA = 38;
constexpr unsigned kButton1Mask = 0x100;
// The low eight bits are the modifiers and the next five the buttons: 0x00ff | 0x1f00 = 0x1fff.
constexpr unsigned kModifierAndButtonMasks = 0x1fff;

using ExitRelease = pokelet_test::XevDesktopTest;

TEST_F(ExitRelease, NothingHeldOutlivesPokelet) {
    struct Case {
        const char* name;
        int signal;  // 0: the host closes pokelet's input
    };
    const Case cases[] = {
        {"terminated", SIGTERM}, {"interrupted", SIGINT}, {"hung up", SIGHUP}, {"end of input", 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        witness_->clear();
        test_support::PipedChild pokelet(POKELET_PROGRAM, {}, {"DISPLAY=" + xvfb_->display()});
        pokelet.write(R"({"id":1,"op":"key_down","code":"ShiftLeft","modifiers":1})"
                      "\n"
                      R"({"id":2,"op":"key_down","code":"KeyA","modifiers":1})"
                      "\n"
                      R"({"id":3,"op":"mouse_down","x":300,"y":200})"
                      "\n");
        // An answer for each request means all three were handled before the server's state is
        // read.
        const std::string answers = pokelet.readLines(3, std::chrono::seconds(10));
        ASSERT_EQ(test_support::lines(answers).size(), 3U) << answers;
        for (const auto& line : test_support::lines(answers)) {
            EXPECT_EQ(nlohmann::json::parse(line)["ok"], true) << line;
        }
        const auto held = serverState(xvfb_->display());
        // Without proof that the input is held now, a pokelet that pressed nothing would pass the
        // checks for an empty state below.
        ASSERT_TRUE(held.keysDown.count(kKeycodeShiftLeft) == 1 && held.keysDown.count(kKeycodeA));
        ASSERT_NE(held.modifierAndButtonMask & kButton1Mask, 0U);
        // Keysyms in hex: ffe1 is the left Shift, and 41 is "A" rather than 61, "a", because Shift
        // is already down.
        const std::vector<std::string> pressed = {"+ffe1", "+41", "b+1"};
        auto seen = witness_->waitFor([&](const std::vector<SeenEvent>& events) {
            return keysAndButtons(events).size() >= pressed.size();
        });
        ASSERT_EQ(keysAndButtons(seen), pressed);
        witness_->clear();

        if (k.signal != 0) {
            ::kill(pokelet.pid(), k.signal);
        } else {
            pokelet.closeInput();
        }
        // The expected status is 0 for the signals as well as for the end of input.
        const auto ending = pokelet.finish(std::chrono::seconds(30));
        EXPECT_EQ(ending.exitStatus, 0);

        // The process is gone: what the server holds now stays.
        const auto after = serverState(xvfb_->display());
        EXPECT_TRUE(after.keysDown.empty()) << after.keysDown.size() << " keys down";
        EXPECT_EQ(after.modifierAndButtonMask & kModifierAndButtonMasks, 0U);
        // Buttons, then keys, then modifier keys, as "release_all" lets go.
        const std::vector<std::string> released = {"b-1", "-41", "-ffe1"};
        // Waits for the count only; the exact comparison below then catches a wrong key or a wrong
        // order.
        seen = witness_->waitFor([&](const std::vector<SeenEvent>& events) {
            return keysAndButtons(events).size() >= released.size();
        });
        EXPECT_EQ(keysAndButtons(seen), released);
    }
}

}  // namespace
