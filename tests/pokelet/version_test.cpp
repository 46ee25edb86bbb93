// SPDX-License-Identifier: Apache-2.0
// pokelet's "version" op: what it answers, and that it touches nothing.
#include <gtest/gtest.h>

#include "tests/pokelet/harness.h"

namespace {

using namespace pokelet_test;

// Every op pokelet answers, sorted.
const json kOps = {"click",
                   "display_is_asleep",
                   "drag",
                   "key",
                   "key_down",
                   "key_plan",
                   "key_up",
                   "live_key_plan",
                   "mouse_down",
                   "mouse_up",
                   "move",
                   "permissions",
                   "pointer",
                   "release_all",
                   "request_permission",
                   "scroll",
                   "session_locked",
                   "type",
                   "version",
                   "wake_display"};

TEST(Version, NamesTheProgramReleaseRevisionBackendAndOpsWithoutPosting) {
    Harness h;
    h.held.heldButtons = {"left"};
    EXPECT_EQ(h.call(R"({"id":"v","op":"version","remote":true})"),
              (json{{"id", "v"},
                    {"ok", true},
                    {"data",
                     {{"program", "pokelet"},
                      {"version", PROJECT_VERSION_TEXT},
                      {"protocolRevision", 2},
                      {"backend", "fake"},
                      {"ops", kOps}}}}));
    EXPECT_EQ(h.platform.log, std::vector<LogEntry>{});
    EXPECT_EQ(h.held.heldButtons, std::vector<std::string>{"left"});
}

// What "version" lists is what the loop serves: none of its ops is unknown,
// and a name beside them is.
TEST(Version, ListsTheOpsTheLoopAnswers) {
    for (const json& op : kOps) {
        Harness h;
        EXPECT_NE(h.call(json{{"op", op}}.dump())["error"], "unknown_op") << op;
    }
    Harness h;
    EXPECT_EQ(h.call(R"({"op":"pointers"})")["error"], "unknown_op");
}

}  // namespace
