// SPDX-License-Identifier: Apache-2.0
// The built helpers answer "version" (and peerlet "displays") over pipes,
// next to the original ops, whose answers stay as they were.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/shell.h"

namespace {

using nlohmann::json;

// Answers to `input`; no display is reachable (DISPLAY is empty).
std::vector<json> exchange(const char* program, const std::string& input) {
    // Both programs get the same empty DISPLAY, so the errors expected below do not depend on the
    // machine having a desktop.
    return host_test::answersOf(program, input, {"DISPLAY="});
}

// The whole "data" object is compared with this one, so a missing, changed or additional field
// fails the test. Only the program name differs between the two helpers.
json versionOf(const char* program) {
    return json{{"program", program},
                {"version", PROJECT_VERSION_TEXT},
                {"protocolRevision", 2},
                {"backend", "x11"}};
}

TEST(HostProtocol, PeerletAnswersVersionAndDisplaysNextToTheOriginalOps) {
    auto answers = exchange(PEERLET_PROGRAM,
                            "{\"id\":1,\"op\":\"version\"}\n"
                            "{\"id\":2,\"op\":\"displays\"}\n"
                            "{\"id\":3,\"op\":\"versions\"}\n"
                            "{\"id\":4,\"op\":\"plan_live_records\",\"ownerPID\":500,"
                            "\"records\":[]}\n");
    // An assertion, because the indexing below needs all four answers.
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], (json{{"id", 1}, {"ok", true}, {"data", versionOf("peerlet")}}));
    EXPECT_EQ(answers[1],
              (json{{"id", 2}, {"ok", false}, {"error", "permission_missing:screenRecording"}}));
    // "versions" is one letter away from a known op, which shows that op names are matched whole.
    // The error text differs from pokelet's "unknown_op".
    EXPECT_EQ(answers[2], (json{{"id", 3}, {"ok", false}, {"error", "invalid_capture_request"}}));
    // The record list sent is empty, so this count of 1 does not come from a record.
    EXPECT_EQ(answers[3]["data"]["hiddenApps"], 1);
}

TEST(HostProtocol, PokeletAnswersVersionNextToTheOriginalOps) {
    auto answers = exchange(POKELET_PROGRAM,
                            "{\"id\":[1],\"op\":\"version\"}\n"
                            "{\"id\":2,\"op\":\"displays\"}\n"
                            "{\"id\":3,\"op\":\"permissions\"}\n");
    ASSERT_EQ(answers.size(), 3u);
    // The braced {1} becomes a JSON array, so the id [1] must come back with its type kept, not as
    // the number 1.
    EXPECT_EQ(answers[0], (json{{"id", {1}}, {"ok", true}, {"data", versionOf("pokelet")}}));
    EXPECT_EQ(answers[1], (json{{"id", 2}, {"ok", false}, {"error", "unknown_op"}}));
    // Without a display this op still answers with data, each permission false.
    EXPECT_EQ(answers[2]["data"],
              (json{{"screenRecording", false}, {"postEvents", false}, {"accessibility", false}}));
}

}  // namespace
