// SPDX-License-Identifier: Apache-2.0
// The discovery ops of peerlet: "displays" and "version", through the loop.
#include <gtest/gtest.h>

#include "peerlet/loop.h"
#include "tests/support/fake_capture_platform.h"

namespace {

using nlohmann::json;
using peerlet::DisplayDescription;
using peerlet::Rect;
using test_support::FakeCapturePlatform;

// Hands one request line to the loop's function as if it had just been read, with its own size as
// the length, and returns the reply as JSON. The qualified name reaches the loop's three-argument
// function; this helper takes only two.
json respond(const std::string& line, FakeCapturePlatform& platform) {
    return peerlet::respond(line, line.size(), platform);
}

TEST(Displays, DescribesEachDisplayInTheSystemsOrder) {
    FakeCapturePlatform platform;
    // The list is sorted neither by id nor by position, and the primary display is not first, so
    // any reordering would fail the comparison. 4000000000 is above 2147483647, the largest signed
    // 32-bit value. The name is split after \xa9 because a hex escape takes every hex digit that
    // follows and would swallow the "c" of "cran".
    platform.displays = std::vector<DisplayDescription>{
        {1, "DP-1", Rect{0, 0, 2560, 1440}, 1.0, false},
        {4000000000u,
         "Built-in \xc3\xa9"
         "cran",
         Rect{-1440, 200.5, 1440, 900}, 2.0, true},
        {9, "bad \xff name", Rect{2560, 0, 800, 600}, 1.5, false},
    };
    json response = respond(R"({"id":3,"op":"displays"})", platform);
    // Ids are expected as strings, and the lone 0xff byte, which is not valid UTF-8, as U+FFFD (ef
    // bf bd). JSON equality treats 2 and 2.0 as the same number, so this comparison cannot tell
    // how a whole value is written; the text searches below can.
    EXPECT_EQ(response, (json{{"id", 3},
                              {"ok", true},
                              {"data",
                               {{"displays",
                                 {{{"displayId", "1"},
                                   {"name", "DP-1"},
                                   {"x", 0},
                                   {"y", 0},
                                   {"width", 2560},
                                   {"height", 1440},
                                   {"scaleFactor", 1},
                                   {"primary", false}},
                                  {{"displayId", "4000000000"},
                                   {"name",
                                    "Built-in \xc3\xa9"
                                    "cran"},
                                   {"x", -1440},
                                   {"y", 200.5},
                                   {"width", 1440},
                                   {"height", 900},
                                   {"scaleFactor", 2},
                                   {"primary", true}},
                                  {{"displayId", "9"},
                                   {"name", "bad \xef\xbf\xbd name"},
                                   {"x", 2560},
                                   {"y", 0},
                                   {"width", 800},
                                   {"height", 600},
                                   {"scaleFactor", 1.5},
                                   {"primary", false}}}}}}}));
    // Whole values go out as integers, as a host's JSON reader expects them.
    EXPECT_NE(response.dump().find(R"("width":2560,)"), std::string::npos) << response.dump();
    // The comma in the pattern is what rules out "2.0". It works because the JSON object writes
    // its keys in alphabetical order, so "width" follows "scaleFactor".
    EXPECT_NE(response.dump().find(R"("scaleFactor":2,)"), std::string::npos) << response.dump();
}

TEST(Displays, ErrorsFollowTheCaptureCodes) {
    {
        FakeCapturePlatform platform;
        platform.screenRecording = {false};
        EXPECT_EQ(
            respond(R"({"id":4,"op":"displays"})", platform),
            (json{{"id", 4}, {"ok", false}, {"error", "permission_missing:screenRecording"}}));
        // The refusal comes before the display list is asked for.
        EXPECT_EQ(platform.count("displayDescriptions"), 0);
    }
    {
        FakeCapturePlatform platform;
        // No list at all means the query failed, unlike the empty list below.
        platform.displays.reset();
        EXPECT_EQ(respond(R"({"id":5,"op":"displays"})", platform),
                  (json{{"id", 5}, {"ok", false}, {"error", "capture_failed"}}));
    }
    {
        // An empty list is an answer, not an error.
        FakeCapturePlatform platform;
        EXPECT_EQ(respond(R"({"id":6,"op":"displays"})", platform)["data"],
                  (json{{"displays", json::array()}}));
    }
}

TEST(Version, NamesTheProgramReleaseRevisionAndBackend) {
    FakeCapturePlatform platform;
    platform.screenRecording = {false};  // asks nothing that needs a display
    EXPECT_EQ(respond(R"({"id":7,"op":"version","displayId":"x"})", platform),
              (json{{"id", 7},
                    {"ok", true},
                    {"data",
                     {{"program", "peerlet"},
                      {"version", PROJECT_VERSION_TEXT},
                      {"protocolRevision", 2},
                      {"backend", "fake"}}}}));
    // Not even the screen recording permission was asked for, and the stray displayId in the
    // request did no harm.
    EXPECT_EQ(platform.calls, std::vector<std::string>{});
    // The envelope rules hold for the new ops as for the old ones.
    EXPECT_EQ(respond(R"({"id":0,"op":"version"})", platform)["error"], "invalid_capture_request");
    // Op names are matched with their case, so "Version" is not "version".
    EXPECT_EQ(respond(R"({"id":8,"op":"Version"})", platform)["error"], "invalid_capture_request");
}

}  // namespace
