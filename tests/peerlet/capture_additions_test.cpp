// SPDX-License-Identifier: Apache-2.0
// The capture members "region", "cursor" and "settle": how they decode, how
// they are checked, what the port is asked and what the answer carries.
#include <gtest/gtest.h>

#include "peerlet/capture.h"
#include "peerlet/loop.h"
#include "tests/peerlet/capture_fixture.h"
#include "tests/support/fake_capture_platform.h"

namespace peerlet {
namespace {

using nlohmann::json;
using test_support::FakeCapturePlatform;

using capture_fixture::kEditor;
using capture_fixture::kHostApp;
using capture_fixture::outcome;
using capture_fixture::request;

// Display 1: 2560 x 1440 points at scale 1; display 3: 1280 x 720 points
// at scale 2 (2560 x 1440 pixels), to its right.
FakeCapturePlatform::Moment world() {
    FakeCapturePlatform::Moment moment;
    // Display 1 names no scale and display 3 passes 2.0, so a test that mixes up points and pixels
    // goes wrong on display 3. The host application is listed and owns window 21, which gives the
    // filter something to leave out.
    moment.content = ShareableContent{
        {{1, 2560, 1440, {0, 0, 2560, 1440}}, {3, 1280, 720, {2560, 0, 1280, 720}, 2.0}},
        {kEditor, kHostApp},
        {{11, kEditor}, {21, kHostApp}},
    };
    return moment;
}

FakeCapturePlatform platformWithWorld() {
    FakeCapturePlatform platform;
    // A capture reads the content once before and once after the screenshot. With a single moment
    // both readings show the same world, so the checks that compare them find no change.
    platform.moments = {world()};
    return platform;
}

// The braces are left out and there is no trailing comma, so that more members can be appended
// before the object is closed.
const std::string kBase =
    R"("id":12,"op":"capture","displayId":"1","maxWidth":1920,"maxHeight":1200,"quality":60)";

// A capture request line: kBase and `extra` (members with a leading comma).
std::string lineWith(const std::string& extra) {
    // An empty `extra` still gives a valid line, which is how the plain capture is sent as the
    // case to compare with.
    std::string line = "{";
    line.append(kBase).append(extra).append("}");
    return line;
}

TEST(CaptureAdditions, MembersOfTheWrongKindFailTheLine) {
    // Each entry has one thing wrong: the container, a missing member, or a number that is text, a
    // fraction, null or far beyond 64 bits. A null height inside a region fails the line, while a
    // null region as a whole counts as absent.
    const std::vector<std::string> undecodable{
        R"("region":[0,0,10,10])",
        R"("region":"0,0,10,10")",
        R"("region":{"x":0,"y":0,"width":10})",
        R"("region":{"x":0,"y":0,"width":10,"height":"10"})",
        R"("region":{"x":0.5,"y":0,"width":10,"height":10})",
        R"("region":{"x":0,"y":0,"width":10,"height":null})",
        R"("region":{"x":0,"y":0,"width":10,"height":1e300})",
        R"("cursor":1)",
        R"("cursor":"true")",
        R"("settle":"100")",
        R"("settle":10.5)",
        R"("settle":true)",
    };
    for (const auto& member : undecodable) {
        // json::parse throws on malformed text, so a false result here comes from the decoder
        // rejecting the kind of a member and not from a badly built line.
        EXPECT_FALSE(decodeCaptureRequest(json::parse(lineWith("," + member)))) << member;
    }
    // The four values differ so that swapped members would show. The unknown member "z" is ignored
    // and does not fail the line.
    const auto decoded = decodeCaptureRequest(json::parse(lineWith(
        R"(,"region":{"x":1,"y":2,"width":3,"height":4,"z":5},"cursor":false,"settle":50)")));
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(decoded->region);
    EXPECT_EQ(decoded->region->x, 1);
    EXPECT_EQ(decoded->region->y, 2);
    EXPECT_EQ(decoded->region->width, 3);
    EXPECT_EQ(decoded->region->height, 4);
    // An explicit false is kept as a value of the optional. The null case below leaves the
    // optional empty instead.
    EXPECT_EQ(decoded->cursor, false);
    EXPECT_EQ(decoded->settle, 50);
    // Null counts as absent, as for every member.
    const auto nulls =
        decodeCaptureRequest(json::parse(lineWith(R"(,"region":null,"cursor":null)")));
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->region);
    EXPECT_FALSE(nulls->cursor);
}

TEST(CaptureAdditions, OutOfRangeMembersFailBeforeThePlatformIsAsked) {
    // Each case spoils one member of a request that is otherwise valid. The huge width and the far
    // corner also lie outside display 1, which gives the same code later on, so the code alone
    // would not show that the fixed range check caught them.
    const std::vector<std::pair<const char*, std::function<void(CaptureRequest&)>>> cases{
        {"negative x",
         [](CaptureRequest& r) {
             r.region = CaptureRegion{-1, 0, 10, 10};
         }},
        {"negative y",
         [](CaptureRequest& r) {
             r.region = CaptureRegion{0, -1, 10, 10};
         }},
        {"empty width",
         [](CaptureRequest& r) {
             r.region = CaptureRegion{0, 0, 0, 10};
         }},
        {"empty height",
         [](CaptureRequest& r) {
             r.region = CaptureRegion{0, 0, 10, 0};
         }},
        {"huge width",
         [](CaptureRequest& r) {
             r.region = CaptureRegion{0, 0, INT64_MAX, 10};
         }},
        {"far corner",
         [](CaptureRequest& r) {
             r.region = CaptureRegion{65536, 0, 1, 1};
         }},
        {"settle 0", [](CaptureRequest& r) { r.settle = 0; }},
        {"settle past the ceiling", [](CaptureRequest& r) { r.settle = kSettleCeilingMs + 1; }},
        {"settle negative", [](CaptureRequest& r) { r.settle = -5; }},
    };
    for (const auto& [name, change] : cases) {
        // A fresh platform for each case keeps the recorded calls of one case out of the next.
        FakeCapturePlatform platform = platformWithWorld();
        CaptureRequest r = request();
        change(r);
        EXPECT_EQ(outcome(r, platform), "invalid_capture_request") << name;
        // No recorded call means that the refusal came from the request alone, before the
        // permission or the displays were looked up.
        EXPECT_TRUE(platform.calls.empty()) << name;
    }
}

TEST(CaptureAdditions, RegionOutsideTheDisplayIsRefusedWithoutAScreenshot) {
    struct Case {
        const char* display;
        CaptureRegion region;
        bool inside;
    };
    // A region may touch the far edges: 2360 + 200 = 2560 and 1340 + 100 = 1440 pass on display 1,
    // and one point more in either direction fails. Coordinates count from the display's own
    // corner, so x 1080 is valid on display 3 although its frame begins at 2560. There 1081 + 200
    // = 1281 exceeds the 1280 points, even though it would fit into 2560 pixels.
    const std::vector<Case> cases{
        {"1", {0, 0, 2560, 1440}, true},      {"1", {2360, 1340, 200, 100}, true},
        {"1", {2361, 1340, 200, 100}, false}, {"1", {2360, 1341, 200, 100}, false},
        {"1", {2560, 0, 1, 1}, false},        {"3", {1080, 620, 200, 100}, true},
        {"3", {1081, 620, 200, 100}, false},  // points of display 3, not its pixels
    };
    for (const auto& c : cases) {
        FakeCapturePlatform platform = platformWithWorld();
        CaptureRequest r = request();
        r.displayId = c.display;
        r.region = c.region;
        // This refusal carries the same code as a malformed region, but it needs the size of the
        // display. The platform has therefore been asked by then, and the test counts screenshots
        // instead of expecting no calls.
        EXPECT_EQ(outcome(r, platform), c.inside ? "ok" : "invalid_capture_request")
            << c.display << " " << c.region.x << "," << c.region.y;
        EXPECT_EQ(platform.count("screenshot"), c.inside ? 1 : 0) << c.region.x;
    }
}

TEST(CaptureAdditions, RegionIsAskedAtFullResolutionWithinTheBounds) {
    struct Case {
        const char* display;
        CaptureRegion region;
        std::int64_t maxWidth, maxHeight, width, height;
        double pixelsPerPoint;
    };
    // The region is turned into pixels with the display's scale and then shrunk to fit the bounds,
    // never enlarged. On display 3 a width of 200 points is 400 pixels and fits, giving 2.0 pixels
    // per point. The whole display is 2560 pixels wide, is cut to 1920, and 1920 / 1280 gives 1.5.
    // With a maximum width of 100, the 400 by 100 region shrinks by 0.25 to 100 by 25.
    const std::vector<Case> cases{
        {"1", {100, 50, 200, 100}, 1920, 1200, 200, 100, 1.0},
        {"3", {100, 50, 200, 100}, 1920, 1200, 400, 200, 2.0},
        {"3", {0, 0, 1280, 720}, 1920, 1200, 1920, 1080, 1.5},
        {"1", {0, 0, 2560, 1440}, 1920, 1200, 1920, 1080, 0.75},
        {"1", {0, 0, 400, 100}, 100, 1200, 100, 25, 0.25},
    };
    for (const auto& c : cases) {
        FakeCapturePlatform platform = platformWithWorld();
        CaptureRequest r = request();
        r.displayId = c.display;
        r.region = c.region;
        r.maxWidth = c.maxWidth;
        r.maxHeight = c.maxHeight;
        const json data = capture(r, platform);
        // An assertion that stops the test is needed here, because the next line takes a reference
        // to the first element.
        ASSERT_EQ(platform.configurations.size(), 1U);
        const StreamConfiguration& config = platform.configurations[0];
        EXPECT_EQ(config.width, c.width) << c.region.width;
        EXPECT_EQ(config.height, c.height) << c.region.width;
        // The source rectangle stays in points relative to the display. Neither the scale nor the
        // origin of the display's frame is applied to it, which the cases on display 3 would
        // reveal.
        EXPECT_EQ(
            config.sourceRect,
            (Rect{static_cast<double>(c.region.x), static_cast<double>(c.region.y),
                  static_cast<double>(c.region.width), static_cast<double>(c.region.height)}));
        EXPECT_EQ(data["width"], c.width);
        EXPECT_EQ(data["height"], c.height);
        EXPECT_DOUBLE_EQ(data["pixelsPerPoint"].get<double>(), c.pixelsPerPoint);
        // The same filter as a whole capture: the host's windows left out.
        ASSERT_EQ(platform.filters[0].excludedApplications.size(), 1U);
        EXPECT_EQ(platform.filters[0].excludedApplications[0].processID, 4000);
    }
}

TEST(CaptureAdditions, PrivacyChecksRefuseRegionAndCursorCaptures) {
    // A hidden application that appears during the screenshot.
    FakeCapturePlatform::Moment later = world();
    later.content->applications.push_back({4100, "now.quorvane.helper", "Quorvane Helper"});
    for (const bool region : {true, false}) {
        FakeCapturePlatform platform;
        // The first content query sees the world without the helper and the query after the
        // screenshot sees it with the helper, so the screenshot may already contain a window that
        // the filter did not leave out.
        platform.moments = {world(), later};
        CaptureRequest r = request();
        if (region) {
            r.region = CaptureRegion{0, 0, 200, 100};
        } else {
            r.cursor = true;
        }
        // A region or a pointer must not bypass the comparison after the screenshot, even where
        // the region is small.
        EXPECT_EQ(outcome(r, platform), "sensitive_window") << region;
    }
}

TEST(CaptureAdditions, CursorIsAskedOnlyWhenRequested) {
    // Absent and false must both leave the pointer out, so the three states of the optional are
    // tried one by one.
    for (const std::optional<bool> cursor :
         {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        FakeCapturePlatform platform = platformWithWorld();
        CaptureRequest r = request();
        r.cursor = cursor;
        const json data = capture(r, platform);
        EXPECT_EQ(platform.configurations.at(0).showsCursor, cursor.value_or(false));
        // The answer gains nothing for the pointer.
        EXPECT_EQ(data.size(), 3U);
    }
    // A platform that cannot draw it refuses: no image without the pointer.
    FakeCapturePlatform platform = platformWithWorld();
    // The screenshot itself fails here. The error has to reach the caller, with no second attempt
    // that drops the pointer and answers with an image.
    platform.screenshotResult = FakeCapturePlatform::fails("no pointer image");
    CaptureRequest r = request();
    r.cursor = true;
    EXPECT_EQ(outcome(r, platform), "platform_error");
}

TEST(CaptureAdditions, SettleWaitsBeforeTheFirstLookAndSaysHowLong) {
    FakeCapturePlatform platform = platformWithWorld();
    // The reported wait of 137 differs from the requested 100, so the answer can only be right if
    // it passes on what the platform measured.
    platform.stillness = Stillness{137, true};
    CaptureRequest r = request();
    r.settle = 100;
    const json data = capture(r, platform);
    // Calling front() on an empty vector is undefined, so the test stops here if nothing was
    // recorded.
    ASSERT_FALSE(platform.calls.empty());
    // The wait for display 1 comes ahead of the permission and content checks. Waiting after them
    // would let the content grow old before the screenshot. The call carries the requested 100 and
    // the ceiling of 2000.
    EXPECT_EQ(platform.calls.front(), "waitUntilStill 1 100 2000");
    EXPECT_EQ(platform.count("waitUntilStill 1 100 2000"), 1);
    EXPECT_EQ(data["settleWaitMs"], 137);
    EXPECT_EQ(data["settled"], true);
    EXPECT_FALSE(data.contains("pixelsPerPoint"));

    // Reaching the ceiling still captures, and says the screen did not settle.
    platform = platformWithWorld();
    // The platform was replaced to clear its record, while the request still asks for a settle of
    // 100.
    platform.stillness = Stillness{2000, false};
    const json busy = capture(r, platform);
    EXPECT_EQ(busy["settleWaitMs"], 2000);
    EXPECT_EQ(busy["settled"], false);

    // A platform that cannot tell refuses rather than capture unsettled.
    platform = platformWithWorld();
    // An empty optional stands for a platform that has no answer, unlike an answer that says the
    // screen is still moving, which captures all the same.
    platform.stillness.reset();
    EXPECT_EQ(outcome(r, platform), "capture_failed");
    EXPECT_EQ(platform.count("screenshot"), 0);
}

TEST(CaptureAdditions, AnswersCarryTheAddedMembersOnlyWhenAsked) {
    FakeCapturePlatform platform = platformWithWorld();
    // This is set for all the lines below, although only the last one asks to settle. It also
    // shows that the other answers do not pick up the settle members by themselves.
    platform.stillness = Stillness{20, true};
    const auto keys = [&](const std::string& extra) {
        // The text goes through decoding, capture and answer in one step, so a member that decodes
        // well but gets lost on the way would show here.
        const json answer = respond(lineWith(extra), 0, platform);
        std::vector<std::string> names;
        // The JSON library keeps object keys sorted by default, so the expected names are in byte
        // order. That puts "settleWaitMs" before "settled", as a capital W sorts before a small d.
        // If the answer has no "data", at() throws and the test fails.
        for (const auto& [key, value] : answer.at("data").items()) {
            names.push_back(key);
        }
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(keys(""), (Names{"height", "jpeg", "width"}));
    EXPECT_EQ(keys(R"(,"cursor":true)"), (Names{"height", "jpeg", "width"}));
    EXPECT_EQ(keys(R"(,"region":{"x":0,"y":0,"width":200,"height":100})"),
              (Names{"height", "jpeg", "pixelsPerPoint", "width"}));
    EXPECT_EQ(keys(R"(,"settle":30)"),
              (Names{"height", "jpeg", "settleWaitMs", "settled", "width"}));
}

}  // namespace
}  // namespace peerlet
