// SPDX-License-Identifier: Apache-2.0
// The fixture of the tests of the built peerlet on a private headless KWin:
// GTK windows of one colour each (one carries the app id of the host
// application, which the policy hides), placed by KWin scripts, captures by
// a peerlet that lives as long as the test, and colours as the decoded JPEG
// shows them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "peerlet/display_id.h"
#include "tests/kde/kwin.h"
#include "tests/kde/kwin_kind.h"
#include "tests/kde/kwin_script.h"
#include "tests/support/decoded_jpeg.h"
#include "tests/support/piped_child.h"

namespace kde_test {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using test_support::decode;
using test_support::Picture;

inline constexpr auto kLimit = std::chrono::seconds(60);
inline constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlack = 0x000000;
// The app id the policy hides: the host application's.
inline constexpr const char* kHostAppId = "Quorvane";

// JPEG moves colours a little.
inline bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (d < -24 || d > 24) {
            return false;
        }
    }
    return true;
}

// The number of pixels that show the colour.
inline int pixelsLike(const Picture& picture, std::uint32_t colour) {
    int count = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            count += near(picture.at(x, y), colour) ? 1 : 0;
        }
    }
    return count;
}

// On the KWin the parameter names, with the peerlet of the build that
// goes with it, run as a client in KWin's root.
class KdeDesktop : public ::testing::TestWithParam<KwinKind> {
  protected:
    // Whether KWin finds peerlet's desktop file when it starts.
    virtual bool withDesktopFile() const { return true; }
    // The package's desktop file as the helpers' build makes it.
    std::string desktopFile() const { return build_->onHost("desktop/build-tree/peerlet.desktop"); }

    void SetUp() override {
        KwinOptions options;
        std::string skipReason;
        build_ = prepareKwin(GetParam(), options, skipReason);
        if (!build_) {
            GTEST_SKIP() << skipReason;
        }
        if (withDesktopFile()) {
            options.desktopFiles = {desktopFile()};
        }
        kwin_ = std::make_unique<HeadlessKwin>(options);
        if (!kwin_->running()) {
            GTEST_SKIP() << "KWin cannot start here: " << kwin_->failure();
        }
        peerletProgram_ = kwin_->clientProgram(build_->inside("peerlet/peerlet"));
    }
    void TearDown() override {
        if (peerlet_) {
            // Its input closed, peerlet ends cleanly and has said nothing on
            // standard error (a sanitizer's report included).
            const auto ending = peerlet_->finish(kLimit);
            EXPECT_EQ(ending.exitStatus, 0) << ending.err;
            EXPECT_EQ(ending.err, "");
        }
        peerlet_.reset();
        windows_.clear();
        kwin_.reset();
    }

    // A GTK window of `appId` and one colour; waits until it has drawn.
    void openWindow(const std::string& appId, std::uint32_t colour, int width = 300,
                    int height = 200) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06x", colour);
        auto env = kwin_->clientEnvironment();
        env.insert(
            env.end(),
            {"GDK_BACKEND=wayland", "WINDOW_APP_ID=" + appId, std::string("WINDOW_COLOUR=") + hex,
             "WINDOW_SIZE=" + std::to_string(width) + "x" + std::to_string(height)});
        if (windowProgram_.empty()) {
            windowProgram_ = kwin_->clientProgram(kwin_->shareWithClients(GTK_WINDOW_PROGRAM));
        }
        windows_.push_back(std::make_unique<test_support::PipedChild>(
            windowProgram_, test_support::StreamModes{}, env));
        ASSERT_NE(windows_.back()->readLines(1, kLimit).find("ready"), std::string::npos)
            << appId << " did not draw";
    }

    // Puts the windows of `appId` with their corner at x, y; `activate`
    // gives them the focus. A window that has drawn may not be KWin's yet:
    // asked again until KWin has placed one.
    void place(const std::string& appId, int x, int y, bool activate = false) {
        const auto deadline = Clock::now() + kLimit;
        while (Clock::now() < deadline) {
            const auto placed = runKwinScript(*kwin_, placeScript(appId, x, y, activate));
            ASSERT_TRUE(placed) << "KWin did not run the script";
            if (*placed != "0") {
                return;
            }
        }
        FAIL() << "KWin has no window of " << appId;
    }

    std::string displayId() const {
        return std::to_string(peerlet::displayIdForName(kwin_->outputName()));
    }

    json captureRequest() const {
        return {{"id", 1},          {"op", "capture"},   {"displayId", displayId()},
                {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
    }

    // One request to the peerlet that lives as long as the test (started
    // as `program`, by default the authorised one); its answer.
    json ask(const json& request, const std::string& program = {}) {
        if (!peerlet_) {
            peerlet_ = std::make_unique<test_support::PipedChild>(
                program.empty() ? peerletProgram_ : program, test_support::StreamModes{},
                kwin_->clientEnvironment());
        }
        peerlet_->write(request.dump() + "\n");
        return json::parse(peerlet_->readLines(1, kLimit));
    }

    // Captures until `shows` holds of an image (ok answers only); the last
    // image. Fails the test when it never does.
    Picture captureUntil(const std::function<bool(const Picture&)>& shows) {
        const auto deadline = Clock::now() + kLimit;
        Picture picture;
        json answer;
        while (Clock::now() < deadline) {
            answer = ask(captureRequest());
            if (answer["ok"] == true) {
                picture = decode(answer["data"]["jpeg"]);
                if (shows(picture)) {
                    return picture;
                }
            }
        }
        ADD_FAILURE() << "the capture never showed what was expected; last answer "
                      << (answer["ok"] == true ? "ok" : answer.dump());
        return picture;
    }

    std::optional<HelperBuild> build_;
    std::unique_ptr<HeadlessKwin> kwin_;
    std::string peerletProgram_;  // runs the authorised peerlet as a client of KWin
    std::string windowProgram_;   // runs a GTK window as a client of KWin
    std::vector<std::unique_ptr<test_support::PipedChild>> windows_;
    std::unique_ptr<test_support::PipedChild> peerlet_;
};

}  // namespace kde_test
