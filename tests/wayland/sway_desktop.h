// SPDX-License-Identifier: Apache-2.0
// The fixture of the tests of the built peerlet on a private headless sway,
// driven over pipes by the test process: outputs as each test class gives
// them, windows of the tests' own Wayland client (each a solid colour; one
// carries the app id of the host application, which the policy hides), sway
// commands, captures by a peerlet per request or one that lives as long as
// the test, and colours as the decoded JPEG shows them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "peerlet/display_id.h"
#include "tests/support/child_process.h"
#include "tests/support/decoded_jpeg.h"
#include "tests/support/piped_child.h"
#include "tests/wayland/headless_sway.h"
#include "wayland/sway_ipc.h"
#include "wayland/sway_tree.h"

namespace wayland_test {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using test_support::decode;
using test_support::Picture;

inline constexpr auto kLimit = std::chrono::seconds(60);
inline constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlack = 0x000000,
                               kMagenta = 0xff00ff;

// JPEG moves colours a little.
inline bool near(std::uint32_t a, std::uint32_t b) {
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
    virtual std::vector<OutputShape> outputs() const { return {{640, 480}}; }

    void SetUp() override {
        sway_ = std::make_unique<HeadlessSway>(outputs());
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

    // A capture of the main output; `extra` members are added to the request.
    json capture(const json& extra = json::object()) {
        json request{{"id", 1},
                     {"op", "capture"},
                     {"displayId", std::to_string(peerlet::displayIdForName(kOutputName))},
                     {"maxWidth", 1920},
                     {"maxHeight", 1200},
                     {"quality", 70}};
        request.update(extra);
        std::string line = request.dump() + "\n";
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

    std::unique_ptr<HeadlessSway> sway_;
    std::vector<std::unique_ptr<test_support::PipedChild>> clients_;
    std::unique_ptr<test_support::PipedChild> peerlet_;
    std::string lastReady_;  // the latest "ready" line of the client opened last
};

// The number of pixels that show the colour, every second row and column.
inline int pixelsLike(const Picture& picture, std::uint32_t colour) {
    int count = 0;
    for (int y = 0; y < picture.height; y += 2) {
        for (int x = 0; x < picture.width; x += 2) {
            count += near(picture.at(x, y), colour) ? 1 : 0;
        }
    }
    return count;
}

}  // namespace wayland_test
