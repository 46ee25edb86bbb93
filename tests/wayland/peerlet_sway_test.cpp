// SPDX-License-Identifier: Apache-2.0
// The built peerlet on a private headless sway with one output: what it
// lists, and the host's window painted over. Pixels are checked in the
// decoded JPEG.
#include <gtest/gtest.h>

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

}  // namespace
