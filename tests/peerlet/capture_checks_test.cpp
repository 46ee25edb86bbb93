// SPDX-License-Identifier: Apache-2.0
// The checks a capture makes before and after the screenshot, and which
// failure each fault gives.
#include <functional>

#include <gtest/gtest.h>

#include "tests/peerlet/capture_fixture.h"

namespace peerlet {
namespace {

using namespace capture_fixture;

// One way the world, the platform or the request is off, and the code that
// the first failing check gives. Where two faults are combined, the earlier
// check must win.
struct Scenario {
    const char* name;
    // Both moments start as the same healthy world. A change to `before` is seen by the first
    // content query and a change to `after` by the one that follows the screenshot, so a fault
    // meant to last must be set in both.
    std::function<void(FakeCapturePlatform&, FakeCapturePlatform::Moment& before,
                       FakeCapturePlatform::Moment& after)>
        setUp;
    std::string expected;
    // Tells the two halves of the checks apart: 0 means the capture was refused before any image
    // was made, 1 that the image was requested and the failure came with it or after it. A
    // screenshot that fails counts as 1 too.
    int screenshots;
};

void hostOwnsAnOrphan(FakeCapturePlatform::Moment& moment) {
    // The content lists window 99 without an application, and the window list names the host's
    // process as its owner. A filter that excludes applications could miss such a window, so the
    // capture is expected to refuse.
    content(moment).windows.push_back({99, std::nullopt});
    moment.windowList = json::array(
        {{{kWindowNumber, 99}, {kWindowOwnerPID, kHost}, {kWindowOwnerName, "Quorvane"}}});
}

TEST(CaptureTest, ChecksFailInOrder) {
    using P = FakeCapturePlatform&;
    using M = FakeCapturePlatform::Moment&;
    // The entries follow the order of the checks: permission, content, display, applications and
    // hidden windows, then the screenshot, then permission and content again, the privacy
    // comparison and last the frame and the image. Change is not judged evenly. A process that
    // ended is harmless, while a hidden one that started, or a shown one that was renamed, is
    // refused. Only the captured display must stay put, so moving display 2 passes.
    const std::vector<Scenario> scenarios{
        {"nothing wrong", [](P, M, M) {}, "ok", 1},
        {"no screen recording", [](P p, M, M) { p.screenRecording = {false}; },
         "permission_missing:screenRecording", 0},
        {"content query fails", [](P, M b, M) { b.content.reset(); }, "platform_error", 0},
        {"parent process 1", [](P p, M, M) { p.parentPID = 1; }, "capture_failed", 0},
        {"no such display",
         [](P, M b, M) { content(b).displays.erase(content(b).displays.begin()); },
         "capture_failed", 0},
        {"display of width 0", [](P, M b, M) { content(b).displays[0].width = 0; },
         "capture_failed", 0},
        {"display of negative height", [](P, M b, M) { content(b).displays[0].height = -1; },
         "capture_failed", 0},
        {"no application", [](P, M b, M) { content(b).applications.clear(); }, "nothing_capturable",
         0},
        {"no display and no application",
         [](P, M b, M) {
             // Both faults are present and the display is checked first, so the code is not
             // "nothing_capturable".
             content(b).displays.clear();
             content(b).applications.clear();
         },
         "capture_failed", 0},
        {"host owns an orphan window", [](P, M b, M) { hostOwnsAnOrphan(b); }, "sensitive_window",
         0},
        {"no application beside a host orphan",
         [](P, M b, M) {
             // The orphan alone gives "sensitive_window". With no application left, the check for
             // something to capture comes first and decides the code.
             hostOwnsAnOrphan(b);
             content(b).applications.clear();
         },
         "nothing_capturable", 0},
        {"hidden process has the keyboard focus",
         [](P, M b, M) { content(b).processesWithUnlistedWindows = {kHost}; }, "sensitive_window",
         0},
        {"shown process has the keyboard focus",
         [](P, M b, M a) {
             // Process 100 is the editor, which is shown anyway, so its unlisted window reveals
             // nothing hidden. It is set in both moments to keep the two readings alike.
             content(b).processesWithUnlistedWindows = {100};
             content(a).processesWithUnlistedWindows = {100};
         },
         "ok", 1},
        {"no application beside a focused hidden process",
         [](P, M b, M) {
             // Same precedence as with the orphan: an empty application list is reported before
             // the focus of the hidden process.
             content(b).processesWithUnlistedWindows = {kHost};
             content(b).applications.clear();
         },
         "nothing_capturable", 0},
        {"screenshot fails",
         [](P p, M, M) { p.screenshotResult = FakeCapturePlatform::fails("x"); }, "platform_error",
         1},
        {"screenshot without an image",
         [](P p, M, M) { p.screenshotResult = FakeCapturePlatform::returns(Image{}); },
         "capture_failed", 1},
        {"permission withdrawn meanwhile",
         [](P p, M, M) {
             // The answers are used in turn, so the check before the screenshot passes and the one
             // after it fails. The image that was already made must not be returned.
             p.screenRecording = {true, false};
         },
         "permission_missing:screenRecording", 1},
        {"second content query fails", [](P, M, M a) { a.content.reset(); }, "platform_error", 1},
        {"hidden process started meanwhile",
         [](P, M, M a) { content(a).applications.push_back(kHostHelper); }, "sensitive_window", 1},
        {"process ended meanwhile", [](P, M, M a) { content(a).applications.pop_back(); }, "ok", 1},
        {"hidden process ended meanwhile",
         [](P, M b, M) { content(b).applications.push_back(kHostHelper); }, "ok", 1},
        {"application renamed meanwhile",
         [](P, M, M a) { content(a).applications[2].applicationName = "Mail 2"; },
         "sensitive_window", 1},
        {"process replaced by another bundle meanwhile",
         [](P, M, M a) { a.running[100].bundlePath = "/Applications/Other.app"; },
         "sensitive_window", 1},
        {"host orphan appeared meanwhile", [](P, M, M a) { hostOwnsAnOrphan(a); },
         "sensitive_window", 1},
        {"hidden process took the keyboard focus meanwhile",
         [](P, M, M a) { content(a).processesWithUnlistedWindows = {kHost}; }, "sensitive_window",
         1},
        {"display moved", [](P, M, M a) { content(a).displays[0].frame.x = -2560; },
         "frame_changed", 1},
        {"display frame resized", [](P, M, M a) { content(a).displays[0].frame.height = 1600; },
         "frame_changed", 1},
        {"display width changed", [](P, M, M a) { content(a).displays[0].width = 1280; },
         "frame_changed", 1},
        {"display height changed", [](P, M, M a) { content(a).displays[0].height = 720; },
         "frame_changed", 1},
        {"display gone", [](P, M, M a) { content(a).displays.erase(content(a).displays.begin()); },
         "frame_changed", 1},
        {"other display moved", [](P, M, M a) { content(a).displays[1].frame.x = -1440; }, "ok", 1},
        {"orphan appeared and display moved",
         [](P, M, M a) {
             // Either change alone would fail. The privacy check runs before the frame check, so a
             // caller who retries on "frame_changed" is not told that only the geometry moved.
             hostOwnsAnOrphan(a);
             content(a).displays[0].frame.y = 10;
         },
         "sensitive_window", 1},
        {"image of the wrong size",
         [](P p, M, M) {
             // Display 1 is 2560 by 1440 and is scaled by 0.75 to fit 1920 by 1200, which gives
             // 1920 by 1080. This image is one row short of that.
             p.screenshotResult =
                 FakeCapturePlatform::returns(test_support::solidImage(1920, 1079));
         },
         "frame_changed", 1},
        {"display changed while the image was made",
         [](P p, M, M) {
             // The size is the expected one, so nothing but the flag can cause the failure.
             Image image = test_support::solidImage(1920, 1080);
             image.displayChanged = true;
             p.screenshotResult = FakeCapturePlatform::returns(std::move(image));
         },
         "frame_changed", 1},
        {"renamed and image of the wrong size",
         [](P p, M, M a) {
             // Index 2 is the mail application. Its new name and the 10 by 10 image are both
             // faults, and the name must win.
             p.screenshotResult = FakeCapturePlatform::returns(test_support::solidImage(10, 10));
             content(a).applications[2].applicationName = "Mail 2";
         },
         "sensitive_window", 1},
        {"image with too few pixels",
         [](P p, M, M) {
             // Width and height still claim 1920 by 1080 while half of the pixel data is gone. The
             // size comparison passes, so a separate check must catch this before the encoder
             // reads past the end.
             Image image = test_support::solidImage(1920, 1080);
             image.pixels.resize(image.pixels.size() / 2);
             p.screenshotResult = FakeCapturePlatform::returns(std::move(image));
         },
         "capture_failed", 1},
    };
    for (const auto& s : scenarios) {
        FakeCapturePlatform platform;
        FakeCapturePlatform::Moment before = world();
        FakeCapturePlatform::Moment after = world();
        s.setUp(platform, before, after);
        // The moments are copied into the platform after setUp has changed them. Assigning them
        // earlier would leave the changes out.
        platform.moments = {before, after};
        EXPECT_EQ(outcome(request(), platform), s.expected) << s.name;
        // The code alone does not show when a check ran, since "sensitive_window" and
        // "capture_failed" can come from either side of the screenshot.
        EXPECT_EQ(platform.count("screenshot"), s.screenshots) << s.name;
    }
}

}  // namespace
}  // namespace peerlet
