// SPDX-License-Identifier: Apache-2.0
// What a passing capture asks the platform for and answers: the filter,
// the configured size, the windows kept visible and the encoded image.
#include "peerlet/capture.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "common/base64.h"
#include "peerlet/encode/budget.h"
#include "peerlet/encode/compressor.h"
#include "tests/peerlet/capture_fixture.h"

namespace peerlet {
namespace {

using namespace capture_fixture;

// Images are compared by their decoded pixels, because two JPEG files can hold the same pixels in
// different bytes.
std::vector<std::uint8_t> decodedPixels(const std::vector<std::uint8_t>& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    std::vector<std::uint8_t> rgb;
    // A header that cannot be read leaves `rgb` empty. The check at the end then fails the test;
    // without it, two unreadable images would compare as equal.
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colorspace) == 0) {
        // Three bytes per pixel with no padding between rows, which matches the pitch of 0 passed
        // to the decoder. The casts come before the multiplication so that it is done in the wider
        // type.
        rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        EXPECT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height,
                                TJPF_RGB, 0),
                  0);
    }
    // The handle is owned here. The checks above do not return early, so it is released on the
    // failing path too.
    tjDestroy(handle);
    EXPECT_FALSE(rgb.empty());
    return rgb;
}

std::vector<std::uint8_t> decodedPixels(const json& base64) {
    std::vector<std::uint8_t> bytes;
    // Collects six bits per character and gives out a byte as soon as eight are there. For "TW"
    // the values are 19 and 22, so the bits are 19 * 64 + 22 = 1238 with a count of 12; four bits
    // are kept back and 1238 >> 4 = 77 is the first byte. Older bits stay above and are cut off by
    // the cast to one byte.
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : base64.get<std::string>()) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = c == '=' ? nullptr : std::strchr(digits, c);
        // Padding and characters outside the alphabet add no bits.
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

TEST(CaptureTest, CapturesTheDisplayWithoutHiddenApplications) {
    FakeCapturePlatform platform;
    FakeCapturePlatform::Moment moment = world();
    // The helper is listed with a window of its own, next to the host, so the filter has two
    // hidden applications to leave out.
    content(moment).applications.push_back(kHostHelper);
    content(moment).windows.push_back({41, kHostHelper});
    platform.moments = {moment};

    const json result = capture(request(), platform);

    // The whole sequence is fixed: permission, content and one lookup for each listed application,
    // then the screenshot, then the same again. The lookups follow the order of the application
    // list, and hidden applications are looked up as well.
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
    // The request names no windows to show, so no window of the host is exempt from the exclusion.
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
    // The window numbers link the two sources: the content has no application for 70 and 71, and
    // this list names process 500 as their owner. The same situation with the host as owner is
    // refused.
    moment.windowList =
        json::array({{{kWindowNumber, 70}, {kWindowOwnerPID, 500}, {kWindowOwnerName, "Shade"}},
                     {{kWindowNumber, 71}, {kWindowOwnerPID, 500}, {kWindowOwnerName, "Shade 2"}}});
    platform.moments = {moment};

    ASSERT_EQ(outcome(request(), platform), "ok");
    // The filter excludes applications, not process numbers, so a process without a listed
    // application has nothing to put into it.
    ASSERT_EQ(platform.filters[0].excludedApplications.size(), 1u);
    EXPECT_EQ(platform.filters[0].excludedApplications[0].processID, kHost);
}

TEST(CaptureTest, MenuBarIsIncludedOnlyWhereTheSettingExists) {
    // Version 15.0 is there because its minor number is below 2: the major number has to be
    // compared first. On 14.1 the value stays empty and is not false, so that the setting is left
    // alone where it does not exist.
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
    // The smaller of the two ratios applies to both sides, and 1 is its upper limit. For 1920 by
    // 1080 within 100 by 1200 the height is 1080 * 100 / 1920 = 56.25, so 56. For 1200 by 1920 the
    // height decides: 1200 / 1920 = 0.625 gives a width of 750. Neither side falls below 1.
    const std::vector<Case> cases{
        {2560, 1440, 1920, 1200, 1920, 1080}, {1440, 900, 1920, 1200, 1440, 900},
        {1920, 1080, 100, 1200, 100, 56},     {3000, 2000, 1, 1, 1, 1},
        {1200, 1920, 1920, 1200, 750, 1200},  {1, 1, 1920, 1200, 1, 1},
    };
    for (const auto& c : cases) {
        // The frame is left empty because the output size depends on the width and height of the
        // display, not on its position.
        const Display display{1, c.displayWidth, c.displayHeight, {}};
        const StreamConfiguration config = scaledConfiguration(display, c.maxWidth, c.maxHeight);
        EXPECT_EQ(config.width, c.width) << c.displayWidth << "x" << c.displayHeight;
        EXPECT_EQ(config.height, c.height) << c.displayWidth << "x" << c.displayHeight;
    }

    // The capture asks the platform for exactly that size.
    FakeCapturePlatform platform;
    platform.moments = {world()};
    CaptureRequest r = request();
    // Display 1 is 2560 by 1440, so the expected height is 1440 * 100 / 2560 = 56.25, again 56.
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
    // The result follows the order of the snapshot, so 23, 21, 23 gives 21, 23. Ids that are
    // unknown, unowned or belong to another application drop out one by one. More than four ids
    // void the whole request: the list of five gives nothing, although 21, 22 and 23 are windows
    // of the host.
    const std::vector<std::tuple<const char*, Ids, std::vector<std::uint32_t>>> cases{
        {"absent", std::nullopt, {}},
        {"empty", std::vector<std::uint32_t>{}, {}},
        {"host and other", std::vector<std::uint32_t>{50, 22}, {22}},
        {"snapshot order, repeats ignored", std::vector<std::uint32_t>{23, 21, 23}, {21, 23}},
        {"four", std::vector<std::uint32_t>{21, 22, 23, 77}, {21, 22, 23}},
        {"five is too many", std::vector<std::uint32_t>{21, 22, 23, 50, 60}, {}},
        {"unowned and unknown", std::vector<std::uint32_t>{60, 77}, {}},
    };
    // The platform supplies the parent process, which is what makes process 4000 the host here.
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
    // Window 31 belongs to the mail application, which is not excluded and so needs no exception.
    // Window 22 is the host's and is the one that remains.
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
    // A fixed seed produces the same noise on each run, so the amount of reduction does not vary.
    std::mt19937 random(3);
    const Image image =
        test_support::makeImage(1920, 1080, [&](int, int) { return random() & 0xffffffu; });
    platform.screenshotResult = FakeCapturePlatform::returns(image);

    const json result = capture(request(), platform);

    // The reference comes from the same image and the same quality as in the request, so it goes
    // through the same reduction.
    const EncodedImage expected = encodeWithinBudget(image, 60);
    // Makes sure that the noise really was too large. If it had fitted the budget, the comparisons
    // below would pass without showing which of the two sizes is reported.
    ASSERT_LT(expected.width, 1920);
    EXPECT_EQ(result["width"], expected.width);
    EXPECT_EQ(result["height"], expected.height);
    EXPECT_EQ(decodedPixels(result["jpeg"]), decodedPixels(expected.bytes));
}

}  // namespace
}  // namespace peerlet
