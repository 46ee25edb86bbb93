// SPDX-License-Identifier: Apache-2.0
// The built peerlet on a private headless sway, driven over pipes by this
// test process. Windows are the tests' own Wayland clients, each a solid
// colour; one carries the app id of the host application, which the policy
// hides. Pixels are checked in the decoded JPEG.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "common/base64.h"
#include "peerlet/display_id.h"
#include "tests/support/child_process.h"
#include "tests/support/decoded_jpeg.h"
#include "tests/support/piped_child.h"
#include "tests/wayland/headless_sway.h"
#include "wayland/sway_ipc.h"
#include "wayland/sway_tree.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using test_support::decode;
using test_support::Picture;

constexpr auto kLimit = std::chrono::seconds(60);
constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlack = 0x000000, kMagenta = 0xff00ff;

// JPEG moves colours a little.
bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (d < -24 || d > 24) {
            return false;
        }
    }
    return true;
}

class SwayDesktop : public ::testing::Test {
  protected:
    virtual std::vector<wayland_test::OutputSpec> outputs() const { return {{640, 480}}; }

    void SetUp() override {
        sway_ = std::make_unique<wayland_test::HeadlessSway>(outputs());
        if (!sway_->running()) {
            GTEST_SKIP() << "sway cannot start here";
        }
        // The test reads the tree and gives commands over the same IPC.
        setenv("SWAYSOCK", sway_->swaySocket().c_str(), 1);
    }
    void TearDown() override {
        peerlet_.reset();
        clients_.clear();
        sway_.reset();
        unsetenv("SWAYSOCK");
    }

    // A client window of one colour; waits until it has drawn.
    void openWindow(const std::string& appId, std::uint32_t colour) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06x", colour);
        auto env = sway_->environment();
        env.push_back("CLIENT_APP_ID=" + appId);
        env.push_back(std::string("CLIENT_COLOUR=") + hex);
        clients_.push_back(std::make_unique<test_support::PipedChild>(
            COLOUR_CLIENT_PROGRAM, test_support::StreamModes{}, env));
        lastReady_.clear();
        ASSERT_NE(clients_.back()->readLines(1, std::chrono::seconds(60)).find("ready"),
                  std::string::npos);
    }

    // Waits until the tree shows `count` visible windows.
    void awaitWindows(std::size_t count) {
        const auto deadline = Clock::now() + kLimit;
        while (Clock::now() < deadline) {
            if (auto windows = wayland::sway::readWindows()) {
                std::size_t visible = 0;
                for (const auto& w : *windows) {
                    visible += w.visible && w.rect.width > 0 ? 1 : 0;
                }
                if (visible == count) {
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "the windows did not appear";
    }

    void command(const std::string& text) {
        auto reply = wayland::sway::request(wayland::sway::MessageType::RunCommand, text);
        ASSERT_TRUE(reply && reply->is_array() && !reply->empty() &&
                    (*reply)[0].value("success", false))
            << text;
    }

    json capture() {
        std::string line =
            json{
                {"id", 1},
                {"op", "capture"},
                {"displayId", std::to_string(peerlet::displayIdForName(wayland_test::kOutputName))},
                {"maxWidth", 1920},
                {"maxHeight", 1200},
                {"quality", 70}}
                .dump() +
            "\n";
        auto result = test_support::runChild(PEERLET_PROGRAM, line, sway_->environment());
        EXPECT_EQ(result.exitStatus, 0);
        return json::parse(result.out);
    }

    // Floats the window of `appId` (the client opened last) and gives it
    // `rect` in the layout. A floating window takes the size of what its
    // client draws, and a size asked for while the client still draws an
    // earlier one is lost: asked again until the client has drawn at that
    // size and the tree shows the window there.
    void placeFloating(const std::string& appId, wayland::sway::TreeRect rect) {
        command("[app_id=" + appId + "] floating enable");
        const std::string drawn =
            "ready " + std::to_string(rect.width) + " " + std::to_string(rect.height);
        const auto deadline = Clock::now() + kLimit;
        while (Clock::now() < deadline) {
            command("[app_id=" + appId + "] resize set " + std::to_string(rect.width) + " " +
                    std::to_string(rect.height) + ", move absolute position " +
                    std::to_string(rect.x) + " " + std::to_string(rect.y));
            for (const auto& line :
                 test_support::lines(clients_.back()->readLines(1, std::chrono::seconds(1)))) {
                lastReady_ = line.starts_with("ready ") ? line : lastReady_;
            }
            const auto windows =
                wayland::sway::readWindows().value_or(std::vector<wayland::sway::TreeWindow>{});
            for (const auto& w : windows) {
                if (w.appId == appId && w.rect == rect && lastReady_ == drawn) {
                    return;
                }
            }
        }
        FAIL() << appId << " was not placed";
    }

    // A capture of the output by a peerlet that lives as long as the test,
    // at the output's logical size (1920 x 1080 at most).
    json captureOf(const std::string& output) {
        return ask({{"id", 1},
                    {"op", "capture"},
                    {"displayId", std::to_string(peerlet::displayIdForName(output))},
                    {"maxWidth", 1920},
                    {"maxHeight", 1200},
                    {"quality", 70}});
    }

    // One request to the peerlet that lives as long as the test; its answer.
    json ask(const json& request) {
        if (!peerlet_) {
            peerlet_ = std::make_unique<test_support::PipedChild>(
                PEERLET_PROGRAM, test_support::StreamModes{}, sway_->environment());
        }
        peerlet_->write(request.dump() + "\n");
        return json::parse(peerlet_->readLines(1, kLimit));
    }

    std::unique_ptr<wayland_test::HeadlessSway> sway_;
    std::vector<std::unique_ptr<test_support::PipedChild>> clients_;
    std::unique_ptr<test_support::PipedChild> peerlet_;
    std::string lastReady_;  // the latest "ready" line of the client opened last
};

// HEADLESS-1 of 1920 x 1080 at scale 1 and HEADLESS-2 of 3840 x 2160 at
// scale 2 beside it.
class SwayTwoOutputs : public SwayDesktop {
  protected:
    std::vector<wayland_test::OutputSpec> outputs() const override {
        return {{1920, 1080, 1, 0, 0}, {3840, 2160, 2, 1920, 0}};
    }
};

TEST_F(SwayDesktop, VersionAndDisplaysNameTheOutput) {
    auto result = test_support::runChild(
        PEERLET_PROGRAM, "{\"id\":1,\"op\":\"version\"}\n{\"id\":2,\"op\":\"displays\"}\n",
        sway_->environment());
    auto lines = test_support::lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[0])["data"]["backend"], "wlroots");
    json displays = json::parse(lines[1])["data"]["displays"];
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0]["displayId"],
              std::to_string(peerlet::displayIdForName(wayland_test::kOutputName)));
    EXPECT_EQ(displays[0]["width"], 640);
    EXPECT_EQ(displays[0]["height"], 480);
}

// Frames count from the main output's corner, where pokelet's points start,
// wherever the compositor places that output in its layout.
TEST_F(SwayDesktop, DisplayFramesCountFromTheMainOutputsCorner) {
    command(std::string("output ") + wayland_test::kOutputName + " position 300 200");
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

// A running peerlet answers "displays" right after an output appears with
// that output in the list, each time.
TEST_F(SwayTwoOutputs, DisplaysRightAfterAnOutputAppearsListIt) {
    ASSERT_EQ(ask({{"id", 1}, {"op", "displays"}})["data"]["displays"].size(), 2u);
    for (int added = 1; added <= 10; ++added) {
        command("create_output");
        json displays = ask({{"id", 1}, {"op", "displays"}})["data"]["displays"];
        ASSERT_EQ(displays.size(), 2u + added);
        EXPECT_EQ(displays.back()["displayId"],
                  std::to_string(peerlet::displayIdForName(wayland_test::outputName(2 + added))));
    }
}

// HEADLESS-1 of 1920 x 1080 at scale 1 with HEADLESS-2 beside it, 1920 x
// 1080 points at the scale of the parameter; each shows a green tiled
// window.
class SwayScaledPair : public SwayDesktop, public ::testing::WithParamInterface<double> {
  protected:
    std::vector<wayland_test::OutputSpec> outputs() const override {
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
                 {std::tuple{wayland_test::outputName(1), left, side.x - 10},
                  std::tuple{wayland_test::outputName(2), right, 600 - edge + 10}}) {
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

// The number of pixels that show the colour, every second row and column.
int pixelsLike(const Picture& picture, std::uint32_t colour) {
    int count = 0;
    for (int y = 0; y < picture.height; y += 2) {
        for (int x = 0; x < picture.width; x += 2) {
            count += near(picture.at(x, y), colour) ? 1 : 0;
        }
    }
    return count;
}

// Three outputs: HEADLESS-1 1920 x 1080 at scale 1, HEADLESS-2 3840 x 2160
// at scale 2 beside it, HEADLESS-3 2880 x 1620 at scale 1.5 below the first;
// green tiled windows on the first two, and the host's floating window at
// 2300,200 on HEADLESS-2.
class SwayScaleToggle : public SwayDesktop {
  protected:
    std::vector<wayland_test::OutputSpec> outputs() const override {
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
    const std::string output = wayland_test::outputName(2);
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
