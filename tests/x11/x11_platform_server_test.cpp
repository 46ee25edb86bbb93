// SPDX-License-Identifier: Apache-2.0
// The X11 capture backend on the servers it meets: a screen larger than
// the picture, missing extensions, Xwayland, and a display that is lost or
// was never there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "peerlet/loop.h"
#include "peerlet/x11/xwayland.h"
#include "tests/x11/x11_platform_fixture.h"

namespace x11_platform_test {
namespace {

// Equal within what a box filter's rounding changes.
bool near(std::uint32_t got, std::uint32_t want, int tolerance = 4) {
    for (int shift : {0, 8, 16}) {
        int a = static_cast<int>((got >> shift) & 0xff),
            b = static_cast<int>((want >> shift) & 0xff);
        if (std::abs(a - b) > tolerance) {
            return false;
        }
    }
    return true;
}

TEST_F(X11PlatformTest, ScalesToTheConfiguredSize) {
    start(2560, 1440);
    ProbeProcess white(xvfb->display(),
                       {.x = 1280, .y = 720, .width = 640, .height = 360, .color = kWhite});
    Image image = shoot(getpid(), {}, 1920, 1080);
    ASSERT_EQ(image.width, 1920);
    ASSERT_EQ(image.height, 1080);
    EXPECT_EQ(image.stride, 1920 * 4);
    EXPECT_TRUE(near(pixelAt(image, 1200, 675), kWhite));  // the centre, scaled by 0.75
    EXPECT_EQ(pixelAt(image, 900, 500), kBlack);
    EXPECT_EQ(pixelAt(image, 1450, 800), kBlack);
}

TEST_F(X11PlatformTest, WorksWithoutRandrOrSharedMemory) {
    struct Case {
        const char* extension;
        std::uint32_t displayId;
    };
    const Case cases[] = {
        {"RANDR", fnv1a("root")},      // the whole screen is the one display
        {"MIT-SHM", fnv1a("screen")},  // the pixels come by plain GetImage
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        start(1920, 1080, false, {"-extension", c.extension});
        ProbeProcess red(xvfb->display(),
                         {.x = 100, .y = 100, .width = 200, .height = 200, .color = kRed});
        auto content = platform->shareableContent();
        ASSERT_EQ(content->displays.size(), 1u);
        EXPECT_EQ(content->displays[0].displayID, c.displayId);
        EXPECT_EQ(content->displays[0].frame, (peerlet::Rect{0, 0, 1920, 1080}));
        Image image = shoot(getpid());
        EXPECT_EQ(pixelAt(image, 200, 200), kRed);
        EXPECT_EQ(pixelAt(image, 400, 200), kBlack);
    }
}

// Where the server keeps a Damage record, a screenshot says that the next
// one will come with what was drawn since, and the next one does: its
// encoder need not keep the pixels to find the changes. Without Damage,
// neither.
TEST_F(X11PlatformTest, AScreenshotSaysWhetherTheNextOneWillKnowWhatChanged) {
    struct Case {
        const char* name;
        std::vector<std::string> serverArguments;
        bool tracked;
    };
    const Case cases[] = {
        {"with Damage", {}, true},
        {"without Damage", {"-extension", "DAMAGE"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(640, 480, false, c.serverArguments);
        auto content = platform->shareableContent();
        ContentFilter filter;
        filter.display = content->displays.at(0);
        const StreamConfiguration config{filter.display.width, filter.display.height};
        const Image first = platform->screenshot(filter, config);
        EXPECT_EQ(first.nextChangesKnown, c.tracked);
        EXPECT_FALSE(first.changes.has_value());
        ProbeProcess red(xvfb->display(),
                         {.x = 100, .y = 200, .width = 50, .height = 40, .color = kRed});
        // A screenshot is planned from a look that saw the window's process.
        platform->shareableContent();
        const Image second = platform->screenshot(filter, config);
        EXPECT_EQ(second.nextChangesKnown, c.tracked);
        EXPECT_EQ(pixelAt(peerlet::withOwnPixels(second), 120, 220), kRed);
        ASSERT_EQ(second.changes.has_value(), c.tracked);
        if (c.tracked) {
            EXPECT_EQ(second.changes->since, first.frame);
            EXPECT_NE(second.frame, first.frame);
            // The window's rows are among those told of.
            EXPECT_TRUE(std::any_of(
                second.changes->rows.begin(), second.changes->rows.end(),
                [](const peerlet::RowSpan& r) { return r.first <= 200 && 240 <= r.end; }));
        }
    }
}

TEST_F(X11PlatformTest, AnXwaylandServerIsRefusedAsUnrecordable) {
    start();
    ProbeProcess red(xvfb->display(), {.x = 100, .y = 100, .color = kRed});
    // Xvfb is no Xwayland.
    ASSERT_TRUE(::x11::Connection::open(xvfb->display().c_str()));
    EXPECT_FALSE(peerlet::x11::isXwayland(*::x11::Connection::open(xvfb->display().c_str())));

    // The same server taken for one: no capture, never a black image.
    auto xwayland =
        peerlet::x11::makeCapturePlatform([](const ::x11::Connection&) { return true; });
    EXPECT_FALSE(xwayland->preflightScreenCaptureAccess());
    std::string line =
        R"({"id":5,"op":"capture","displayId":"1438993425","maxWidth":1920,"maxHeight":1200,"quality":60})";
    EXPECT_EQ(peerlet::respond(line, line.size(), *xwayland),
              (nlohmann::json{
                  {"id", 5}, {"ok", false}, {"error", "permission_missing:screenRecording"}}));
    EXPECT_EQ(peerlet::respond(line, line.size(), *platform)["ok"], true);
}

TEST_F(X11PlatformTest, ALostDisplayIsAnErrorNotACrash) {
    start();
    auto content = platform->shareableContent();
    client.reset();
    xvfb.reset();
    // The platform connects again on the next call; another test's server
    // may already have taken the lost one's display number, so point the
    // reconnection at a display where nothing listens.
    setenv("DISPLAY", ":65533", 1);
    EXPECT_THROW(platform->shareableContent(), peerlet::PlatformError);
    ContentFilter filter;
    filter.display = content->displays.at(0);
    EXPECT_THROW(platform->screenshot(filter, {.width = 1920, .height = 1080}),
                 peerlet::PlatformError);
    EXPECT_FALSE(platform->windowList());
    EXPECT_FALSE(platform->preflightScreenCaptureAccess());
}

TEST(X11PlatformWithoutDisplay, IsNotPermittedToCapture) {
    unsetenv("DISPLAY");
    auto platform = peerlet::x11::makeCapturePlatform();
    EXPECT_FALSE(platform->preflightScreenCaptureAccess());
    EXPECT_THROW(platform->shareableContent(), peerlet::PlatformError);
    EXPECT_FALSE(platform->windowList());
}

}  // namespace
}  // namespace x11_platform_test
