// SPDX-License-Identifier: Apache-2.0
// The built peerlet, run over pipes: with no reachable display it validates
// a capture request and then refuses it for want of screen recording.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace {

using nlohmann::json;

// Sends four newline-terminated JSON requests to the program in a single run and compares its
// parsed answers, line by line, with a list in the same order. The first request is valid and gets
// as far as the permission check. The other three are refused before it, for a leading zero in the
// display id, a missing quality and a height of 1201.
TEST(CaptureProtocolTest, ValidatesThenReportsMissingScreenRecording) {
    const std::string input =
        R"({"id":12,"op":"capture","displayId":"1","maxWidth":1920,"maxHeight":1200,"quality":60})"
        "\n"
        R"({"id":13,"op":"capture","displayId":"07","maxWidth":1920,"maxHeight":1200,"quality":60})"
        "\n"
        R"({"id":14,"op":"capture","displayId":"1","maxWidth":1920,"maxHeight":1200})"
        "\n"
        R"({"id":15,"op":"capture","displayId":"1","maxWidth":1920,"maxHeight":1201,"quality":1,"showWindowIds":[3]})"
        "\n";
    const test_support::ChildResult result =
        test_support::runChild(PEERLET_PROGRAM, input, {"DISPLAY=:9999"});

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = test_support::lines(result.out);
    const std::vector<json> expected{
        {{"id", 12}, {"ok", false}, {"error", "permission_missing:screenRecording"}},
        {{"id", 13}, {"ok", false}, {"error", "invalid_capture_request"}},
        {{"id", 14}, {"ok", false}, {"error", "invalid_capture_request"}},
        {{"id", 15}, {"ok", false}, {"error", "invalid_capture_request"}},
    };
    // A fatal assertion, because the loop below indexes both vectors with the same i.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Comparing parsed values makes the order of the keys irrelevant.
        EXPECT_EQ(json::parse(lines[i]), expected[i]) << lines[i];
    }
}

}  // namespace
