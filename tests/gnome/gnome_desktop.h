// SPDX-License-Identifier: Apache-2.0
// The fixture of the tests of the built helpers on a private GNOME Shell
// with the build tree's peerlet extension: GTK witness windows of one colour
// each, one of them the host application whose child is peerlet, and
// captures decoded as a user would see them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/gnome/gnome_shell.h"
#include "tests/support/decoded_jpeg.h"
#include "tests/support/piped_child.h"

namespace gnome_test {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

inline constexpr auto kLimit = std::chrono::seconds(60);
inline constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlack = 0x000000,
                               kMagenta = 0xff00ff;

// JPEG moves flat colours a little.
inline bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (d < -24 || d > 24) {
            return false;
        }
    }
    return true;
}

// Pixels of `colour` in the picture, every fourth one each way.
inline int sampledCount(const test_support::Picture& picture, std::uint32_t colour) {
    int count = 0;
    for (int y = 0; y < picture.height; y += 4) {
        for (int x = 0; x < picture.width; x += 4) {
            count += near(picture.at(x, y), colour) ? 1 : 0;
        }
    }
    return count;
}

inline std::string sessionName(const testing::TestParamInfo<Session>& param) {
    return param.param == Session::Wayland ? "Wayland" : "X11";
}

class GnomeDesktop : public ::testing::TestWithParam<Session> {
  protected:
    void SetUp() override {
        GnomeShellOptions options;
        options.session = GetParam();
        options.extensions = {GNOME_EXTENSION_DIR};
        shell_ = std::make_unique<GnomeShell>(options);
        if (!shell_->running()) {
            GTEST_SKIP() << "GNOME Shell cannot start here: " << shell_->failure();
        }
    }
    void TearDown() override {
        host_ = nullptr;
        windows_.clear();
        shell_.reset();
    }

    // A witness window; waits until it has been shown.
    test_support::PipedChild& openWindow(std::uint32_t colour, int width, int height,
                                         const std::string& hostOf = "",
                                         const std::vector<std::string>& extraEnv = {}) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06x", colour);
        auto env = shell_->environment();
        env.push_back(std::string("WINDOW_COLOUR=") + hex);
        env.push_back("WINDOW_SIZE=" + std::to_string(width) + "x" + std::to_string(height));
        if (!hostOf.empty()) {
            env.push_back("WINDOW_HOST=" + hostOf);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        windows_.push_back(std::make_unique<test_support::PipedChild>(
            COLOUR_WINDOW_PROGRAM, test_support::StreamModes{}, env));
        std::string shown = windows_.back()->readLines(1, kLimit);
        EXPECT_NE(shown.find("shown"), std::string::npos) << shown;
        return *windows_.back();
    }

    // The host application's window, with peerlet as its child.
    void openHost(std::uint32_t colour, int width, int height,
                  const std::vector<std::string>& extraEnv = {}) {
        host_ = &openWindow(colour, width, height, PEERLET_PROGRAM, extraEnv);
    }

    json ask(const std::string& request) {
        host_->write(request + "\n");
        std::string line = host_->readLines(1, kLimit);
        return json::parse(line, nullptr, false);
    }

    std::string displayId() {
        json answer = ask(R"({"id":1,"op":"displays"})");
        return answer["data"]["displays"][0]["displayId"];
    }

    json capture(const std::string& display) {
        return ask(R"({"id":2,"op":"capture","displayId":")" + display +
                   R"(","maxWidth":1920,"maxHeight":1200,"quality":60})");
    }

    // Captures until `done` holds for an answer, or the limit passes; the
    // last answer.
    template <typename Done>
    json captureUntil(const std::string& display, Done done) {
        const auto deadline = Clock::now() + kLimit;
        json answer;
        do {
            answer = capture(display);
            if (done(answer)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (Clock::now() < deadline);
        return answer;
    }

    std::unique_ptr<GnomeShell> shell_;
    std::vector<std::unique_ptr<test_support::PipedChild>> windows_;
    test_support::PipedChild* host_ = nullptr;
};

}  // namespace gnome_test
