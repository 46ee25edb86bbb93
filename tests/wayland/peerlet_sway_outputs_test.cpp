// SPDX-License-Identifier: Apache-2.0
// The built peerlet on a private headless sway with two and three outputs
// at scales 1, 2 and 1.5: an output that appears is listed at once, the
// host's window is black on every output it reaches, and a scale changed
// and changed back during a capture is refused. Pixels are checked in the
// decoded JPEG.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "tests/wayland/sway_desktop.h"

namespace {

using namespace wayland_test;

// HEADLESS-1 of 1920 x 1080 at scale 1 and HEADLESS-2 of 3840 x 2160 at
// scale 2 beside it.
class SwayTwoOutputs : public SwayDesktop {
  protected:
    std::vector<OutputShape> outputs() const override {
        return {{1920, 1080, 1, 0, 0}, {3840, 2160, 2, 1920, 0}};
    }
};

// A running peerlet answers "displays" right after an output appears with
// that output in the list, each time.
TEST_F(SwayTwoOutputs, DisplaysRightAfterAnOutputAppearsListIt) {
    ASSERT_EQ(ask({{"id", 1}, {"op", "displays"}})["data"]["displays"].size(), 2u);
    for (int added = 1; added <= 10; ++added) {
        command("create_output");
        json displays = ask({{"id", 1}, {"op", "displays"}})["data"]["displays"];
        ASSERT_EQ(displays.size(), 2u + added);
        EXPECT_EQ(displays.back()["displayId"],
                  std::to_string(peerlet::displayIdForName(outputName(2 + added))));
    }
}

// HEADLESS-1 of 1920 x 1080 at scale 1 with HEADLESS-2 beside it, 1920 x
// 1080 points at the scale of the parameter; each shows a green tiled
// window.
class SwayScaledPair : public SwayDesktop, public ::testing::WithParamInterface<double> {
  protected:
    std::vector<OutputShape> outputs() const override {
        const double scale = GetParam();
        return {{1920, 1080, 1, 0, 0},
                {static_cast<int>(1920 * scale), static_cast<int>(1080 * scale), scale, 1920, 0}};
    }
    void SetUp() override {
        SwayDesktop::SetUp();
        if (IsSkipped()) {
            return;
        }
        command("focus output HEADLESS-1");
        openWindow("Desk1", kGreen);
        command("focus output HEADLESS-2");
        openWindow("Desk2", kGreen);
        awaitWindows(2);
    }
};

// The host's floating window of 600 x 100 reaches across the edge between
// the outputs, its centre on either side: sway puts it on the workspace of
// the output its centre is on and draws both parts. Both captures come to
// show it black where the green was, with green beside it, and no capture
// shows a magenta pixel on the way.
TEST_P(SwayScaledPair, HiddenWindowAcrossTwoOutputsIsBlackOnBoth) {
    openWindow("Quorvane", kMagenta);
    awaitWindows(3);
    struct Side {
        int x;  // the window's left edge in the layout
    };
    for (const Side side : {Side{1700}, Side{1500}}) {
        placeFloating("Quorvane", {side.x, 450, 600, 100});
        command("[app_id=Desk1] focus");
        const int edge = 1920 - side.x;  // the window's width on HEADLESS-1
        // Image points inside the window's part on each output, and beside it.
        const std::vector<std::pair<int, int>> left = {
            {side.x + 10, 460}, {side.x + edge / 2, 500}, {1910, 540}};
        const std::vector<std::pair<int, int>> right = {
            {10, 460}, {(600 - edge) / 2, 500}, {600 - edge - 10, 540}};
        const auto deadline = Clock::now() + kLimit;
        bool drawn = false;
        while (!drawn && Clock::now() < deadline) {
            drawn = true;
            for (const auto& [output, inside, besideX] :
                 {std::tuple{outputName(1), left, side.x - 10},
                  std::tuple{outputName(2), right, 600 - edge + 10}}) {
                json answer = captureOf(output);
                ASSERT_EQ(answer["ok"], true) << answer.dump();
                Picture picture = decode(answer["data"]["jpeg"]);
                ASSERT_EQ(picture.width, 1920);
                ASSERT_EQ(picture.height, 1080);
                int magenta = 0;
                for (int y = 0; y < picture.height; ++y) {
                    for (int x = 0; x < picture.width; ++x) {
                        magenta += near(picture.at(x, y), kMagenta) ? 1 : 0;
                    }
                }
                ASSERT_EQ(magenta, 0) << output << " with the window at " << side.x;
                for (const auto& [x, y] : inside) {
                    drawn = drawn && near(picture.at(x, y), kBlack);
                }
                // Beside the window, the green of the tiled window shows.
                drawn = drawn && near(picture.at(besideX, 500), kGreen) &&
                        near(picture.at(besideX, 440), kGreen);
            }
        }
        EXPECT_TRUE(drawn) << "the window at " << side.x << " was not seen drawn";
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, SwayScaledPair, ::testing::Values(1.0, 2.0, 1.5));

// Three outputs: HEADLESS-1 1920 x 1080 at scale 1, HEADLESS-2 3840 x 2160
// at scale 2 beside it, HEADLESS-3 2880 x 1620 at scale 1.5 below the first;
// green tiled windows on the first two, and the host's floating window at
// 2300,200 on HEADLESS-2.
class SwayScaleToggle : public SwayDesktop {
  protected:
    std::vector<OutputShape> outputs() const override {
        return {{1920, 1080, 1, 0, 0}, {3840, 2160, 2, 1920, 0}, {2880, 1620, 1.5, 0, 1080}};
    }
    void SetUp() override {
        SwayDesktop::SetUp();
        if (IsSkipped()) {
            return;
        }
        command("focus output HEADLESS-1");
        openWindow("Desk1", kGreen);
        command("focus output HEADLESS-2");
        openWindow("Desk2", kGreen);
        openWindow("Quorvane", kMagenta);
        awaitWindows(3);
        placeFloating("Quorvane", {2300, 200, 400, 300});
        command("[app_id=Desk1] focus");
    }

    void setScale(const char* scale) { command(std::string("output HEADLESS-2 scale ") + scale); }

    // A capture of HEADLESS-2: ok and without a magenta pixel, or refused
    // because the output changed meanwhile. Counts the ok answers.
    void checkCapture(const json& answer) {
        if (answer["ok"] != true) {
            ASSERT_EQ(answer["error"], "frame_changed") << answer.dump();
            return;
        }
        ++okAnswers_;
        Picture picture = decode(answer["data"]["jpeg"]);
        ASSERT_GT(picture.width, 0);
        ASSERT_EQ(pixelsLike(picture, kMagenta), 0) << "ok answer " << okAnswers_;
    }

    int okAnswers_ = 0;
};

// The scale of the hidden window's output goes to 1 and back to 2 while
// captures run: 100 captures each raced by one change and its undoing, 0-40
// ms after the request and 10 ms apart, then 100 while the scale toggles
// every 0-30 ms. No ok answer shows the window; once the scale rests, a
// capture is ok and shows it black where it is.
TEST_F(SwayScaleToggle, ScaleToggledDuringCapturesNeverShowsTheHiddenWindow) {
    const std::string output = outputName(2);
    std::mt19937 random(28);
    const auto pause = [&](int upTo) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % (upTo + 1)));
    };
    const json request = {{"id", 1},
                          {"op", "capture"},
                          {"displayId", std::to_string(peerlet::displayIdForName(output))},
                          {"maxWidth", 1920},
                          {"maxHeight", 1200},
                          {"quality", 70}};
    ask({{"id", 1}, {"op", "version"}});
    for (int i = 0; i < 100; ++i) {
        peerlet_->write(request.dump() + "\n");
        pause(40);
        setScale("1");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        setScale("2");
        checkCapture(json::parse(peerlet_->readLines(1, kLimit)));
        if (HasFatalFailure()) {
            return;
        }
    }
    {
        std::atomic<bool> stop{false};
        std::thread toggler([&] {
            std::mt19937 own(82);
            for (bool one = true; !stop; one = !one) {
                wayland::sway::requestAt(
                    sway_->swaySocket().c_str(), wayland::sway::MessageType::RunCommand,
                    std::string("output HEADLESS-2 scale ") + (one ? "1" : "2"));
                std::this_thread::sleep_for(std::chrono::milliseconds(own() % 31));
            }
            wayland::sway::requestAt(sway_->swaySocket().c_str(),
                                     wayland::sway::MessageType::RunCommand,
                                     "output HEADLESS-2 scale 2");
        });
        for (int i = 0; i < 100 && !HasFatalFailure(); ++i) {
            checkCapture(ask(request));
        }
        stop = true;
        toggler.join();
    }
    std::printf("%d of 200 captures answered ok\n", okAnswers_);

    // At rest: ok, black where the window is (its part at 380..780 of the
    // output's 1920 points), green beside it.
    const auto deadline = Clock::now() + kLimit;
    json answer;
    do {
        answer = ask(request);
    } while (answer["ok"] != true && Clock::now() < deadline);
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    Picture picture = decode(answer["data"]["jpeg"]);
    EXPECT_EQ(pixelsLike(picture, kMagenta), 0);
    EXPECT_TRUE(near(picture.at(580, 350), kBlack));
    EXPECT_TRUE(near(picture.at(580, 600), kGreen));
}

}  // namespace
