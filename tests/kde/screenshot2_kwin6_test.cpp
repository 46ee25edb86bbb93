// SPDX-License-Identifier: Apache-2.0
// KWin 6.3 in the Debian 13 root, composing with OpenGL on llvmpipe through
// the vgem stand-in, serves ScreenShot2: a caller that a desktop file names
// gets the output's real pixels from CaptureScreen, the same program at
// another path is refused. The witness is a GTK 3 window of one colour, a
// client of that KWin.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/kde/kwin.h"
#include "tests/support/child_process.h"
#include "tests/support/piped_child.h"
#include "tests/trixie/trixie_root.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr auto kLimit = std::chrono::seconds(60);
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 360;
constexpr const char* kColour = "20c040";

class Kwin6ScreenShot2 : public testing::Test {
  protected:
    void SetUp() override {
        const trixie::RootOrSkip made = trixie::readyRoot();
        if (!made.root) {
            GTEST_SKIP() << made.skipReason;
        }
        kde_test::KwinOptions options;
        options.width = 1280;
        options.height = 720;
        options.chrootRoot = made.root->dir;
        options.preload = made.root->vgemStandIn();
        kwin_ = std::make_unique<kde_test::HeadlessKwin>(options);
        if (!kwin_->running()) {
            GTEST_SKIP() << "KWin 6 cannot start here: " << kwin_->failure();
        }
        // The caller is a copy of the root's Python at a path of its own,
        // which a desktop file grants ScreenShot2 as the package's file
        // does to peerlet; KWin reads it when it starts again. The root's
        // Python itself is named by another desktop file, without it.
        rootPython_ =
            "/usr/bin/" + fs::read_symlink(made.root->dir + "/usr/bin/python3").filename().string();
        namedPython_ = kwin_->shareWithClients(made.root->dir + rootPython_);
        std::ofstream(kwin_->applicationsFolder() + "/screenshot-caller.desktop")
            << "[Desktop Entry]\nType=Application\nName=caller\nExec=" << namedPython_
            << "\nNoDisplay=true\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
        ASSERT_TRUE(kwin_->restart()) << kwin_->log();
        caller_ = kwin_->shareWithClients(SCREENSHOT_CALLER);
    }
    void TearDown() override {
        window_.reset();
        kwin_.reset();
    }

    // One CaptureScreen by `python` (a path in the root) running the caller.
    json capture(const std::string& python) {
        auto env = kwin_->clientEnvironment();
        // A copy elsewhere finds the standard library where the original does.
        env.emplace_back("PYTHONHOME=/usr");
        const auto result = test_support::runChild(
            kwin_->clientProgram("/bin/sh"),
            "exec " + trixie::quoted(python) + " " + trixie::quoted(caller_) + " " +
                trixie::quoted(kwin_->outputName()) + " " + kColour + "\n",
            env);
        const auto lines = test_support::lines(result.out);
        if (lines.empty()) {
            ADD_FAILURE() << "the caller printed nothing: " << result.err << kwin_->log();
            return json::object();
        }
        return json::parse(lines.back());
    }

    std::string rootPython_;   // the root's Python
    std::string namedPython_;  // the copy the desktop file names
    std::string caller_;
    std::unique_ptr<kde_test::HeadlessKwin> kwin_;
    std::unique_ptr<test_support::PipedChild> window_;
};

TEST_F(Kwin6ScreenShot2, GivesTheNamedCallerRealPixelsAndRefusesAnother) {
    auto env = kwin_->clientEnvironment();
    env.insert(env.end(), {"GDK_BACKEND=wayland", "WINDOW_APP_ID=screenshot-witness",
                           std::string("WINDOW_COLOUR=") + kColour,
                           "WINDOW_SIZE=" + std::to_string(kWindowWidth) + "x" +
                               std::to_string(kWindowHeight)});
    window_ = std::make_unique<test_support::PipedChild>(
        kwin_->clientProgram(kwin_->shareWithClients(GTK_WINDOW_PROGRAM)),
        test_support::StreamModes{}, env);
    ASSERT_EQ(window_->readLines(1, kLimit), "ready\n") << kwin_->log();

    // The window's colour shows once KWin has composed a frame with it.
    const int enough = kWindowWidth * kWindowHeight * 8 / 10;
    json image;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    do {
        image = capture(namedPython_);
        ASSERT_FALSE(image.contains("error")) << image << kwin_->log();
    } while (image.value("matching", 0) < enough && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(image["width"], 1280) << image;
    EXPECT_EQ(image["height"], 720) << image;
    EXPECT_EQ(image["bytes"], 1280 * 720 * 4) << image;
    EXPECT_GE(image.value("matching", 0), enough) << image;

    const json refused = capture(rootPython_);
    EXPECT_EQ(refused.value("error", ""), "org.kde.KWin.ScreenShot2.Error.NoAuthorized") << refused;
}

}  // namespace
