// SPDX-License-Identifier: Apache-2.0
#include "peerlet/capture.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "common/base64.h"
#include "peerlet/encode/budget.h"
#include "peerlet/encode/compressor.h"
#include "tests/support/fake_capture_platform.h"

namespace peerlet {
namespace {

using nlohmann::json;
using test_support::FakeCapturePlatform;

constexpr std::int32_t kHost = 4000;  // the fake's parent process

std::vector<std::uint8_t> decodedPixels(const std::vector<std::uint8_t>& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    std::vector<std::uint8_t> rgb;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colorspace) == 0) {
        rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        EXPECT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height,
                                TJPF_RGB, 0),
                  0);
    }
    tjDestroy(handle);
    EXPECT_FALSE(rgb.empty());
    return rgb;
}

std::vector<std::uint8_t> decodedPixels(const json& base64) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : base64.get<std::string>()) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = c == '=' ? nullptr : std::strchr(digits, c);
        if (at == nullptr) {
            continue;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(at - digits);
        if ((count += 6) >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return decodedPixels(bytes);
}

Application app(std::int32_t pid, std::string bundle, std::string name) {
    return {pid, std::move(bundle), std::move(name)};
}

const Application kEditor = app(100, "com.example.editor", "Editor");
const Application kMail = app(300, "com.example.mail", "Mail");
const Application kHostApp = app(kHost, "now.quorvane.desktop", "Quorvane");
const Application kHostHelper = app(4100, "now.quorvane.helper", "Quorvane Helper");

// Display 1 is 2560 x 1440 at the origin, display 2 a 1440 x 900 one to its
// right. The editor, the host and the mail application each own windows.
FakeCapturePlatform::Moment world() {
    FakeCapturePlatform::Moment moment;
    moment.content = ShareableContent{
        {{1, 2560, 1440, {0, 0, 2560, 1440}}, {2, 1440, 900, {2560, 0, 1440, 900}}},
        {kEditor, kHostApp, kMail},
        {{11, kEditor}, {21, kHostApp}, {22, kHostApp}, {31, kMail}},
    };
    moment.running[100] = {"com.example.editor", "Editor", "/Applications/Editor.app",
                           std::nullopt};
    return moment;
}

CaptureRequest request() {
    CaptureRequest r;
    r.id = 12;
    r.op = "capture";
    r.displayId = "1";
    r.maxWidth = 1920;
    r.maxHeight = 1200;
    r.quality = 60;
    return r;
}

// "ok", the code of a CaptureFailure, or "platform_error".
std::string outcome(const CaptureRequest& r, FakeCapturePlatform& platform) {
    try {
        capture(r, platform);
        return "ok";
    } catch (const CaptureFailure& failure) {
        return failure.code;
    } catch (const PlatformError&) {
        return "platform_error";
    }
}

ShareableContent& content(FakeCapturePlatform::Moment& moment) {
    return *moment.content;
}

TEST(CaptureTest, InvalidParametersFailBeforeThePlatformIsAsked) {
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
        platform.screenRecording = {false};
        CaptureRequest r = request();
        change(r);
        EXPECT_EQ(outcome(r, platform), "invalid_capture_request") << name;
        EXPECT_TRUE(platform.calls.empty()) << name;
    }
}

TEST(CaptureTest, BoundaryParametersAreAccepted) {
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
        content(moment).displays.push_back({0, 800, 600, {-800, 0, 800, 600}});
        content(moment).displays.push_back({4294967295u, 800, 600, {0, -600, 800, 600}});
        platform.moments = {moment};
        CaptureRequest r = request();
        change(r);
        EXPECT_EQ(outcome(r, platform), "ok") << name;
    }
}

// One way the world, the platform or the request is off, and the code that
// the first failing check gives. Where two faults are combined, the earlier
// check must win.
struct Scenario {
    const char* name;
    std::function<void(FakeCapturePlatform&, FakeCapturePlatform::Moment& before,
                       FakeCapturePlatform::Moment& after)>
        setUp;
    std::string expected;
    int screenshots;
};

void hostOwnsAnOrphan(FakeCapturePlatform::Moment& moment) {
    content(moment).windows.push_back({99, std::nullopt});
    moment.windowList = json::array(
        {{{kWindowNumber, 99}, {kWindowOwnerPID, kHost}, {kWindowOwnerName, "Quorvane"}}});
}

TEST(CaptureTest, ChecksFailInOrder) {
    using P = FakeCapturePlatform&;
    using M = FakeCapturePlatform::Moment&;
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
             content(b).displays.clear();
             content(b).applications.clear();
         },
         "capture_failed", 0},
        {"host owns an orphan window", [](P, M b, M) { hostOwnsAnOrphan(b); }, "sensitive_window",
         0},
        {"no application beside a host orphan",
         [](P, M b, M) {
             hostOwnsAnOrphan(b);
             content(b).applications.clear();
         },
         "nothing_capturable", 0},
        {"hidden process has the keyboard focus",
         [](P, M b, M) { content(b).processesWithUnlistedWindows = {kHost}; }, "sensitive_window",
         0},
        {"shown process has the keyboard focus",
         [](P, M b, M a) {
             content(b).processesWithUnlistedWindows = {100};
             content(a).processesWithUnlistedWindows = {100};
         },
         "ok", 1},
        {"no application beside a focused hidden process",
         [](P, M b, M) {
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
             hostOwnsAnOrphan(a);
             content(a).displays[0].frame.y = 10;
         },
         "sensitive_window", 1},
        {"image of the wrong size",
         [](P p, M, M) {
             p.screenshotResult =
                 FakeCapturePlatform::returns(test_support::solidImage(1920, 1079));
         },
         "frame_changed", 1},
        {"display changed while the image was made",
         [](P p, M, M) {
             Image image = test_support::solidImage(1920, 1080);
             image.displayChanged = true;
             p.screenshotResult = FakeCapturePlatform::returns(std::move(image));
         },
         "frame_changed", 1},
        {"renamed and image of the wrong size",
         [](P p, M, M a) {
             p.screenshotResult = FakeCapturePlatform::returns(test_support::solidImage(10, 10));
             content(a).applications[2].applicationName = "Mail 2";
         },
         "sensitive_window", 1},
        {"image with too few pixels",
         [](P p, M, M) {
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
        platform.moments = {before, after};
        EXPECT_EQ(outcome(request(), platform), s.expected) << s.name;
        EXPECT_EQ(platform.count("screenshot"), s.screenshots) << s.name;
    }
}

TEST(CaptureTest, CapturesTheDisplayWithoutHiddenApplications) {
    FakeCapturePlatform platform;
    FakeCapturePlatform::Moment moment = world();
    content(moment).applications.push_back(kHostHelper);
    content(moment).windows.push_back({41, kHostHelper});
    platform.moments = {moment};

    const json result = capture(request(), platform);

    EXPECT_EQ(platform.calls,
              (std::vector<std::string>{
                  "preflight", "shareableContent", "runningApplication 100",
                  "runningApplication 4000", "runningApplication 300", "runningApplication 4100",
                  "screenshot", "preflight", "shareableContent", "runningApplication 100",
                  "runningApplication 4000", "runningApplication 300", "runningApplication 4100"}));
    ASSERT_EQ(platform.filters.size(), 1u);
    const ContentFilter& filter = platform.filters[0];
    EXPECT_EQ(filter.display.displayID, 1u);
    ASSERT_EQ(filter.excludedApplications.size(), 2u);
    EXPECT_EQ(filter.excludedApplications[0].processID, kHost);
    EXPECT_EQ(filter.excludedApplications[1].processID, 4100);
    EXPECT_TRUE(filter.exceptingWindows.empty());
    EXPECT_EQ(filter.includeMenuBar, true);

    const StreamConfiguration& config = platform.configurations[0];
    EXPECT_EQ(config.width, 1920);
    EXPECT_EQ(config.height, 1080);
    EXPECT_FALSE(config.showsCursor);
    EXPECT_FALSE(config.capturesAudio);
    EXPECT_TRUE(config.ignoreShadowsDisplay);

    // The pixels of a plain one-piece encode of the same frame.
    const std::vector<std::uint8_t> expected = jpeg(test_support::solidImage(1920, 1080), 60);
    EXPECT_EQ(result.size(), 3u);
    EXPECT_EQ(result["width"], 1920);
    EXPECT_EQ(result["height"], 1080);
    EXPECT_EQ(decodedPixels(result["jpeg"]), decodedPixels(expected));
}

TEST(CaptureTest, ExcludedProcessesWithoutAnApplicationAddNothingToTheFilter) {
    // Process 500 owns two unattributed windows under two names: the plan
    // excludes it, but it is no listed application and not hidden, so the
    // capture goes on and the filter leaves out only the host.
    FakeCapturePlatform platform;
    FakeCapturePlatform::Moment moment = world();
    content(moment).windows.push_back({70, std::nullopt});
    content(moment).windows.push_back({71, std::nullopt});
    moment.windowList =
        json::array({{{kWindowNumber, 70}, {kWindowOwnerPID, 500}, {kWindowOwnerName, "Shade"}},
                     {{kWindowNumber, 71}, {kWindowOwnerPID, 500}, {kWindowOwnerName, "Shade 2"}}});
    platform.moments = {moment};

    ASSERT_EQ(outcome(request(), platform), "ok");
    ASSERT_EQ(platform.filters[0].excludedApplications.size(), 1u);
    EXPECT_EQ(platform.filters[0].excludedApplications[0].processID, kHost);
}

TEST(CaptureTest, MenuBarIsIncludedOnlyWhereTheSettingExists) {
    const std::vector<std::tuple<int, int, std::optional<bool>>> cases{
        {14, 1, std::nullopt}, {14, 2, true}, {15, 0, true}};
    for (const auto& [major, minor, expected] : cases) {
        FakeCapturePlatform platform;
        platform.moments = {world()};
        platform.osMajor = major;
        platform.osMinor = minor;
        capture(request(), platform);
        ASSERT_EQ(platform.filters.size(), 1u);
        EXPECT_EQ(platform.filters[0].includeMenuBar, expected) << major << "." << minor;
    }
}

TEST(CaptureTest, OutputSizeFitsTheBoundsWithoutEnlarging) {
    struct Case {
        std::int64_t displayWidth, displayHeight, maxWidth, maxHeight, width, height;
    };
    const std::vector<Case> cases{
        {2560, 1440, 1920, 1200, 1920, 1080}, {1440, 900, 1920, 1200, 1440, 900},
        {1920, 1080, 100, 1200, 100, 56},     {3000, 2000, 1, 1, 1, 1},
        {1200, 1920, 1920, 1200, 750, 1200},  {1, 1, 1920, 1200, 1, 1},
    };
    for (const auto& c : cases) {
        const Display display{1, c.displayWidth, c.displayHeight, {}};
        const StreamConfiguration config = scaledConfiguration(display, c.maxWidth, c.maxHeight);
        EXPECT_EQ(config.width, c.width) << c.displayWidth << "x" << c.displayHeight;
        EXPECT_EQ(config.height, c.height) << c.displayWidth << "x" << c.displayHeight;
    }

    // The capture asks the platform for exactly that size.
    FakeCapturePlatform platform;
    platform.moments = {world()};
    CaptureRequest r = request();
    r.maxWidth = 100;
    ASSERT_EQ(outcome(r, platform), "ok");
    EXPECT_EQ(platform.configurations[0].width, 100);
    EXPECT_EQ(platform.configurations[0].height, 56);
}

TEST(CaptureTest, ShownOwnerWindowsAreTheHostsRequestedWindows) {
    const Application other = app(500, "com.example.other", "Other");
    const ShareableContent snapshot{
        {},
        {kHostApp, other},
        {{21, kHostApp}, {50, other}, {22, kHostApp}, {23, kHostApp}, {60, std::nullopt}},
    };
    using Ids = std::optional<std::vector<std::uint32_t>>;
    const std::vector<std::tuple<const char*, Ids, std::vector<std::uint32_t>>> cases{
        {"absent", std::nullopt, {}},
        {"empty", std::vector<std::uint32_t>{}, {}},
        {"host and other", std::vector<std::uint32_t>{50, 22}, {22}},
        {"snapshot order, repeats ignored", std::vector<std::uint32_t>{23, 21, 23}, {21, 23}},
        {"four", std::vector<std::uint32_t>{21, 22, 23, 77}, {21, 22, 23}},
        {"five is too many", std::vector<std::uint32_t>{21, 22, 23, 50, 60}, {}},
        {"unowned and unknown", std::vector<std::uint32_t>{60, 77}, {}},
    };
    FakeCapturePlatform platform;
    for (const auto& [name, ids, expected] : cases) {
        std::vector<std::uint32_t> shown;
        for (const Window& w : shownOwnerWindows(snapshot, ids, platform)) {
            shown.push_back(w.windowID);
        }
        EXPECT_EQ(shown, expected) << name;
    }

    // The capture keeps exactly those windows visible.
    platform.moments = {world()};
    CaptureRequest r = request();
    r.showWindowIds = std::vector<std::uint32_t>{31, 22};
    ASSERT_EQ(outcome(r, platform), "ok");
    ASSERT_EQ(platform.filters[0].exceptingWindows.size(), 1u);
    EXPECT_EQ(platform.filters[0].exceptingWindows[0].windowID, 22u);
}

TEST(CaptureTest, ReportsTheSizeOfTheImageThatWasEncoded) {
    // Noise does not fit into the budget at 1920 x 1080, so the encoder
    // reduces it; the answer describes the reduced image, not the configured
    // size.
    FakeCapturePlatform platform;
    platform.moments = {world()};
    std::mt19937 random(3);
    const Image image =
        test_support::makeImage(1920, 1080, [&](int, int) { return random() & 0xffffffu; });
    platform.screenshotResult = FakeCapturePlatform::returns(image);

    const json result = capture(request(), platform);

    const EncodedImage expected = encodeWithinBudget(image, 60);
    ASSERT_LT(expected.width, 1920);
    EXPECT_EQ(result["width"], expected.width);
    EXPECT_EQ(result["height"], expected.height);
    EXPECT_EQ(decodedPixels(result["jpeg"]), decodedPixels(expected.bytes));
}

}  // namespace
}  // namespace peerlet
