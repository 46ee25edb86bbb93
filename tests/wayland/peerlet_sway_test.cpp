// SPDX-License-Identifier: Apache-2.0
// The built peerlet on a private headless sway with one output: what it
// lists, and the host's window painted over. Pixels are checked in the
// decoded JPEG.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/base64.h"
#include "tests/wayland/sway_desktop.h"

namespace {

using namespace wayland_test;

TEST_F(SwayDesktop, VersionAndDisplaysNameTheOutput) {
    auto result = test_support::runChild(
        PEERLET_PROGRAM, "{\"id\":1,\"op\":\"version\"}\n{\"id\":2,\"op\":\"displays\"}\n",
        sway_->environment());
    auto lines = test_support::lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[0])["data"]["backend"], "wlroots");
    json displays = json::parse(lines[1])["data"]["displays"];
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0]["displayId"], std::to_string(peerlet::displayIdForName(kOutputName)));
    EXPECT_EQ(displays[0]["width"], 640);
    EXPECT_EQ(displays[0]["height"], 480);
}

// Frames count from the main output's corner, where pokelet's points start,
// wherever the compositor places that output in its layout.
TEST_F(SwayDesktop, DisplayFramesCountFromTheMainOutputsCorner) {
    command(std::string("output ") + kOutputName + " position 300 200");
    auto result = test_support::runChild(PEERLET_PROGRAM, "{\"id\":1,\"op\":\"displays\"}\n",
                                         sway_->environment());
    json displays = json::parse(result.out)["data"]["displays"];
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0]["x"], 0);
    EXPECT_EQ(displays[0]["y"], 0);
    EXPECT_EQ(displays[0]["width"], 640);
}

// The plain window shows; the host's window, beside it, is black in every
// capture, from the first to the one where the plain window has settled.
TEST_F(SwayDesktop, HiddenWindowIsPaintedOverAndThePlainOneShows) {
    openWindow("Plain", kRed);
    openWindow("Quorvane", kGreen);
    awaitWindows(2);
    command("[app_id=Plain] focus");

    const auto deadline = Clock::now() + kLimit;
    Picture picture;
    for (;;) {
        json answer = capture();
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        picture = decode(answer["data"]["jpeg"]);
        ASSERT_EQ(picture.width, 640);
        ASSERT_EQ(picture.height, 480);
        // sway tiles the second window on the right half.
        ASSERT_FALSE(near(picture.at(480, 240), kGreen));
        if (near(picture.at(160, 240), kRed) || Clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto [x, y] : {std::pair{20, 20}, {160, 240}, {300, 460}}) {
        EXPECT_TRUE(near(picture.at(x, y), kRed)) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{340, 20}, {480, 240}, {630, 470}}) {
        EXPECT_TRUE(near(picture.at(x, y), kBlack)) << x << "," << y;
    }
}

// A hidden application's popups and menus are not in the tree: while it
// has the keyboard focus, captures refuse.
TEST_F(SwayDesktop, HiddenApplicationWithFocusRefuses) {
    openWindow("Plain", kRed);
    openWindow("Quorvane", kGreen);
    awaitWindows(2);

    command("[app_id=Quorvane] focus");
    EXPECT_EQ(capture()["error"], "sensitive_window");
    command("[app_id=Plain] focus");
    EXPECT_EQ(capture()["ok"], true);
}

// A floating plain window above the hidden one keeps its own pixels.
TEST_F(SwayDesktop, FloatingWindowAboveTheHiddenOneShows) {
    openWindow("Quorvane", kGreen);
    openWindow("Plain", kRed);
    awaitWindows(2);
    command("[app_id=Plain] floating enable, resize set 200 100, move position 220 190");
    command("[app_id=Plain] focus");

    const auto deadline = Clock::now() + kLimit;
    Picture picture;
    for (;;) {
        json answer = capture();
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        picture = decode(answer["data"]["jpeg"]);
        ASSERT_FALSE(near(picture.at(50, 50), kGreen));
        if (near(picture.at(320, 240), kRed) || Clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(near(picture.at(320, 240), kRed));
    EXPECT_TRUE(near(picture.at(50, 50), kBlack));
    EXPECT_TRUE(near(picture.at(600, 440), kBlack));
}

TEST_F(SwayDesktop, ARegionOfAScaledOutputIsItsPixelsWithoutHiddenWindows) {
    command(std::string("output ") + wayland_test::kOutputName + " scale 2");
    openWindow("Plain", kRed);
    openWindow("Quorvane", kGreen);
    awaitWindows(2);
    command("[app_id=Plain] focus");

    // 320 x 240 points; the windows tile the halves, meeting at x = 160.
    const json region{{"x", 140}, {"y", 100}, {"width", 40}, {"height", 20}};
    const auto deadline = Clock::now() + kLimit;
    Picture picture;
    for (;;) {
        json answer = capture({{"region", region}});
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        ASSERT_EQ(answer["data"]["width"], 80);
        ASSERT_EQ(answer["data"]["height"], 40);
        ASSERT_EQ(answer["data"]["pixelsPerPoint"], 2.0);
        picture = decode(answer["data"]["jpeg"]);
        ASSERT_EQ(picture.width, 80);
        ASSERT_FALSE(near(picture.at(60, 20), kGreen));
        if (near(picture.at(10, 20), kRed) || Clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(near(picture.at(10, 20), kRed));
    EXPECT_TRUE(near(picture.at(70, 20), kBlack));
}

// Whether a pixel of the box from (x0, y0) to (x1, y1) is not red.
bool notAllRed(const Picture& picture, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!near(picture.at(x, y), kRed)) {
                return true;
            }
        }
    }
    return false;
}

// With "cursor", the compositor draws its pointer where the seat's cursor
// is. The headless seat has a pointer while a pokelet's virtual one exists.
// (A headless output draws the pointer in software, into every frame, so a
// capture without "cursor" is no witness of its absence there.)
TEST_F(SwayDesktop, TheCursorIsDrawnWhereThePointerIs) {
    openWindow("Plain", kRed);
    awaitWindows(1);
    test_support::PipedChild pokelet(POKELET_PROGRAM, test_support::StreamModes{},
                                     sway_->environment());
    pokelet.write(R"({"id":1,"op":"move","x":100,"y":100})"
                  "\n");
    ASSERT_EQ(json::parse(pokelet.readLines(1, kLimit))["ok"], true);

    // The pointer's tip is at (20, 20) of the region.
    const json region{{"x", 80}, {"y", 80}, {"width", 60}, {"height", 60}};
    const auto deadline = Clock::now() + kLimit;
    Picture with;
    for (;;) {
        json answer = capture({{"region", region}, {"cursor", true}});
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        with = decode(answer["data"]["jpeg"]);
        ASSERT_EQ(with.width, 60);
        if (notAllRed(with, 18, 18, 30, 36) || Clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(notAllRed(with, 18, 18, 30, 36));
    // Away from it, the window.
    EXPECT_FALSE(notAllRed(with, 40, 45, 60, 60));
    EXPECT_FALSE(notAllRed(with, 0, 0, 15, 15));
}

// "settle" waits for the output to stop changing: on a still output the
// time asked, on one redrawn all the time until the ceiling.
TEST_F(SwayDesktop, SettleWaitsForTheOutputToStopChanging) {
    openWindow("Plain", kRed);
    openWindow("Other", kGreen);
    awaitWindows(2);
    // Until sway has drawn the windows, the output changes; then it holds.
    const auto deadline = Clock::now() + kLimit;
    json still;
    do {
        still = capture({{"settle", 100}});
        ASSERT_EQ(still["ok"], true) << still.dump();
    } while (!still["data"]["settled"].get<bool>() && Clock::now() < deadline);
    EXPECT_EQ(still["data"]["settled"], true);
    EXPECT_GE(still["data"]["settleWaitMs"].get<int>(), 100);

    std::atomic<bool> drawing{true};
    std::thread switcher([&] {
        for (bool tabbed = false; drawing; tabbed = !tabbed) {
            (void)wayland::sway::request(wayland::sway::MessageType::RunCommand,
                                         tabbed ? "layout tabbed" : "layout splith");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const json busy = capture({{"settle", 100}});
    drawing = false;
    switcher.join();
    ASSERT_EQ(busy["ok"], true) << busy.dump();
    EXPECT_EQ(busy["data"]["settled"], false);
    EXPECT_GE(busy["data"]["settleWaitMs"].get<int>(), 2000);
}

}  // namespace
