// SPDX-License-Identifier: Apache-2.0
// Runs the built peerlet over pipes: every line in gets one line out, in
// order, whatever it holds; nothing on standard error; exit status 0.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace {

using nlohmann::json;
using test_support::lines;
using test_support::runChild;

// Keeps the raw result beside the parsed lines because parsing loses details such as the final
// line break.
struct Exchange {
    std::vector<json> responses;
    test_support::ChildResult raw;
};

// An output line that is not valid JSON makes json::parse throw, which fails the test. The exit
// status and standard error are checked here for every run, without stopping the caller's own
// checks.
Exchange run(const std::string& input) {
    Exchange e;
    e.raw = runChild(PEERLET_PROGRAM, input);
    for (const auto& line : lines(e.raw.out)) {
        e.responses.push_back(json::parse(line));
    }
    EXPECT_EQ(e.raw.exitStatus, 0);
    EXPECT_EQ(e.raw.err, "");
    return e;
}

TEST(PeerletProtocol, AnswersEachLineInOrderIncludingAnUnterminatedLastOne) {
    // The four lines end in different ways: a carriage return with a line feed, a bare line feed
    // after nothing, a line feed, and the end of input. The blank line is not skipped; it is
    // answered with id 0.
    auto e =
        run("{\"id\":1,\"op\":\"plan_records\",\"ownerPID\":500,\"records\":[]}\r\n"
            "\n"
            "{\"id\":7,\"op\":\"Capture\"}\n"
            "{\"id\":2,\"op\":\"plan_live_records\",\"ownerPID\":500,\"records\":[]}");
    ASSERT_EQ(e.responses.size(), 4u);
    EXPECT_EQ(e.responses[0]["id"], 1);
    EXPECT_EQ(e.responses[0]["ok"], true);
    EXPECT_EQ(e.responses[1], (json{{"id", 0}, {"ok", false}, {"error", "capture_failed"}}));
    EXPECT_EQ(e.responses[2]["error"], "invalid_capture_request");
    EXPECT_EQ(e.responses[3]["data"]["hiddenApps"], 1);
    // The last answer ends with a line break even though the last request did not.
    EXPECT_EQ(e.raw.out.back(), '\n');
}

TEST(PeerletProtocol, HostileLinesEachGetOneAnswer) {
    const std::string valid = R"({"id":3,"op":"plan_records","ownerPID":500,"records":[]})";
    std::string input;
    input += "\xff\xfe{\"id\":1}\n";                                 // invalid UTF-8
    // The explicit length of 19 is needed because a string built from a plain pointer would stop
    // at the NUL after 8 characters.
    input += std::string("{\"id\":1,\0\"op\":\"x\"}\n", 19);         // NUL byte
    input += valid + std::string(65537 - valid.size(), ' ') + "\n";  // one byte too long
    input += std::string(100000, '[') + "\n";                        // deep, and too long
    input += std::string(30000, '[') + "\n";                         // deep within the limit
    input += R"({"id":1e400,"op":"capture"})"
             "\n";
    input += R"({"id":1,"op":"plan_records","ownerPID":-2147483649,"records":[]})"
             "\n";
    // In a raw string the escape reaches the child as written, so the JSON parser there meets half
    // of a surrogate pair.
    input += R"({"id":1,"op":"x","records":[{"pid":1,"scName":"\ud800"}]})"
             "\n";
    // A good request at the end shows that none of the lines before it stopped the process or
    // shifted the answers.
    input += valid + "\n";
    auto e = run(input);
    ASSERT_EQ(e.responses.size(), 9u);
    // Listed in the order of the input. Only the two lines over the limit get
    // invalid_capture_request, since length is checked before content; the 30000 brackets fit and
    // fail in parsing instead.
    const char* codes[] = {"capture_failed",          "capture_failed", "invalid_capture_request",
                           "invalid_capture_request", "capture_failed", "capture_failed",
                           "capture_failed",          "capture_failed"};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(e.responses[i], (json{{"id", 0}, {"ok", false}, {"error", codes[i]}})) << i;
    }
    EXPECT_EQ(e.responses[8]["ok"], true);
}

// No line in means no line out, not an error answer; run() still requires exit status 0.
TEST(PeerletProtocol, EmptyInputEndsAtOnce) {
    auto e = run("");
    EXPECT_TRUE(e.responses.empty());
}

}  // namespace
