// SPDX-License-Identifier: Apache-2.0
// Which capture parameters are refused before the platform is asked.
#include <functional>

#include <gtest/gtest.h>

#include "tests/peerlet/capture_fixture.h"

namespace peerlet {
namespace {

using namespace capture_fixture;

TEST(CaptureTest, InvalidParametersFailBeforeThePlatformIsAsked) {
    // Each case spoils one field of a valid request. Together they pin the accepted ranges from
    // outside: widths from 1 to 1920, heights from 1 to 1200, qualities from 1 to 70. A display id
    // must be plain decimal digits without sign, spaces or leading zero, and 4294967296 is 2 to
    // the power of 32, the first value that no longer fits.
    const std::vector<std::pair<const char*, std::function<void(CaptureRequest&)>>> cases{
        {"no display id", [](CaptureRequest& r) { r.displayId.reset(); }},
        {"empty display id", [](CaptureRequest& r) { r.displayId = ""; }},
        {"leading zero", [](CaptureRequest& r) { r.displayId = "01"; }},
        {"plus sign", [](CaptureRequest& r) { r.displayId = "+1"; }},
        {"minus sign", [](CaptureRequest& r) { r.displayId = "-1"; }},
        {"leading space", [](CaptureRequest& r) { r.displayId = " 1"; }},
        {"trailing space", [](CaptureRequest& r) { r.displayId = "1 "; }},
        {"past 32 bits", [](CaptureRequest& r) { r.displayId = "4294967296"; }},
        {"hexadecimal", [](CaptureRequest& r) { r.displayId = "0x1"; }},
        {"no width", [](CaptureRequest& r) { r.maxWidth.reset(); }},
        {"width 0", [](CaptureRequest& r) { r.maxWidth = 0; }},
        {"width 1921", [](CaptureRequest& r) { r.maxWidth = 1921; }},
        {"no height", [](CaptureRequest& r) { r.maxHeight.reset(); }},
        {"height 0", [](CaptureRequest& r) { r.maxHeight = 0; }},
        {"height 1201", [](CaptureRequest& r) { r.maxHeight = 1201; }},
        {"no quality", [](CaptureRequest& r) { r.quality.reset(); }},
        {"quality 0", [](CaptureRequest& r) { r.quality = 0; }},
        {"quality 71", [](CaptureRequest& r) { r.quality = 71; }},
        {"quality far out", [](CaptureRequest& r) { r.quality = INT64_MIN; }},
    };
    for (const auto& [name, change] : cases) {
        FakeCapturePlatform platform;
        // Permission is denied on purpose. If a bad request slipped past the parameter checks, the
        // code would be the missing permission and not the invalid request.
        platform.screenRecording = {false};
        CaptureRequest r = request();
        change(r);
        EXPECT_EQ(outcome(r, platform), "invalid_capture_request") << name;
        // Not even the permission query may have been made.
        EXPECT_TRUE(platform.calls.empty()) << name;
    }
}

TEST(CaptureTest, BoundaryParametersAreAccepted) {
    // These are the last accepted values on each side of the refused ones. "0" is valid although
    // "01" is not, because a lone zero is not a leading zero. Bounds of 1 by 1 must still give an
    // image of at least one pixel each way.
    const std::vector<std::pair<const char*, std::function<void(CaptureRequest&)>>> cases{
        {"largest bounds and quality",
         [](CaptureRequest& r) { r.maxWidth = 1920, r.maxHeight = 1200, r.quality = 70; }},
        {"smallest bounds and quality",
         [](CaptureRequest& r) { r.maxWidth = 1, r.maxHeight = 1, r.quality = 1; }},
        {"display 0", [](CaptureRequest& r) { r.displayId = "0"; }},
        {"largest display id", [](CaptureRequest& r) { r.displayId = "4294967295"; }},
    };
    for (const auto& [name, change] : cases) {
        FakeCapturePlatform platform;
        FakeCapturePlatform::Moment moment = world();
        // A well-formed id that matches no display fails with "capture_failed", so displays with
        // the two extreme ids have to exist for those cases to pass.
        content(moment).displays.push_back({0, 800, 600, {-800, 0, 800, 600}});
        content(moment).displays.push_back({4294967295u, 800, 600, {0, -600, 800, 600}});
        platform.moments = {moment};
        CaptureRequest r = request();
        change(r);
        // A full capture is run, not just the parameter check, so the extreme values must also
        // survive the search for the display, the scaling and the encoding.
        EXPECT_EQ(outcome(r, platform), "ok") << name;
    }
}

}  // namespace
}  // namespace peerlet
