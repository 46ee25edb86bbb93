// SPDX-License-Identifier: Apache-2.0
// The built peerlet on a private GNOME Shell with the peerlet extension, on
// GNOME 43 (Wayland and X11) and GNOME 48 (Wayland): the host's window left out where the shell
// paints, an ordinary window and the top bar intact, "sensitive_window" while the host has the
// focus, and the extension refusing every other caller.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "peerlet/display_id.h"
#include "tests/gnome/gnome_desktop.h"
#include "tests/support/child_process.h"

namespace gnome_test {
namespace {

using test_support::decode;
using test_support::Picture;

constexpr int kPlainWidth = 600, kPlainHeight = 400;
// Larger than the plain window, which opens centred over it as the host
// does: a ring of the host shows around it on screen.
constexpr int kHostWidth = 800, kHostHeight = 500;
constexpr std::uint32_t kBackground = 0x3465a4;
// Below the top bar and the banner of the shell's notice that the session
// runs as root, in the rows that sampledCount reads.
constexpr int kBelowBar = 200;
constexpr int kSamplesBelowBar = (1920 / 4) * ((1080 - kBelowBar) / 4);

// The desktop's background one flat colour, which shows wherever no window
// is drawn.
void flatBackground(const GnomeShell& shell) {
    const std::vector<std::pair<std::string, std::string>> settings{
        {"picture-options", "none"},
        {"color-shading-type", "solid"},
        {"primary-color", "#3465a4"},
    };
    for (const auto& [key, value] : settings) {
        ASSERT_TRUE(shell.runTool({"gsettings", "set", "org.gnome.desktop.background", key, value}))
            << key;
    }
}

TEST_P(GnomeDesktop, TheHostsWindowIsLeftOutAndTheRestShows) {
    flatBackground(*shell_);
    // The host first, so that the plain window, opened last, has the focus.
    openHost(kGreen, kHostWidth, kHostHeight);
    openWindow(kRed, kPlainWidth, kPlainHeight);
    const std::string display = displayId();
    if (GetParam().session == Session::Wayland) {
        // Mutter's virtual monitor.
        EXPECT_EQ(display, std::to_string(peerlet::displayIdForName("Meta-0")));
    }
    EXPECT_EQ(ask(R"({"id":1,"op":"version"})")["data"]["backend"], "gnome");

    // Until the plain window has drawn (nearly all of) itself: its edges
    // fall between samples, and its shadow on X11. Where the host was, the
    // background shows: no hole of another colour.
    const int plainSamples = (kPlainWidth / 4) * (kPlainHeight / 4);
    const int edges = 2 * (kPlainWidth + kPlainHeight) / 4;
    auto backgroundEverywhereElse = [&](const Picture& p) {
        return sampledCount(p, kBackground, kBelowBar) >=
               kSamplesBelowBar - sampledCount(p, kRed, kBelowBar) - 4 * edges;
    };
    json answer = captureUntil(display, [&](const json& a) {
        if (a["ok"] != true) {
            return false;
        }
        const Picture p = decode(a["data"]["jpeg"]);
        return sampledCount(p, kRed) >= plainSamples * 9 / 10 && backgroundEverywhereElse(p);
    });
    ASSERT_EQ(answer["ok"], true) << answer.dump().substr(0, 200);
    const Picture picture = decode(answer["data"]["jpeg"]);
    ASSERT_EQ(picture.width, 1920);
    ASSERT_EQ(picture.height, 1080);
    EXPECT_EQ(sampledCount(picture, kGreen), 0);
    EXPECT_LE(sampledCount(picture, kRed), plainSamples + edges);
    EXPECT_TRUE(backgroundEverywhereElse(picture))
        << sampledCount(picture, kBackground, kBelowBar) << " background samples, "
        << sampledCount(picture, kRed, kBelowBar) << " of the plain window";
    // The top bar, which the shell draws itself, runs across the top.
    for (int x : {300, 700, 1300, 1700}) {
        EXPECT_TRUE(near(picture.at(x, 3), kBlack)) << x;
    }
}

TEST_P(GnomeDesktop, AHiddenWindowWithTheFocusIsRefused) {
    openHost(kGreen, 500, 300);
    const std::string display = displayId();
    json answer = captureUntil(display, [](const json& a) { return a["ok"] == false; });
    EXPECT_EQ(answer["error"], "sensitive_window") << answer.dump().substr(0, 200);
}

// The shell's own frames, recorded while peerlet captures 20 times: every
// one shows the whole of the host's window, which each capture leaves out.
TEST_P(GnomeDesktop, CapturesDoNotFlickerOnScreen) {
    openHost(kGreen, kHostWidth, kHostHeight);
    openWindow(kRed, kPlainWidth, kPlainHeight);
    auto env = shell_->environment();
    env.push_back("RECORD_COLOUR=#00ff00");
    test_support::PipedChild recorder(FRAME_RECORDER_PROGRAM, test_support::StreamModes{}, env);
    const std::string ready = recorder.readLines(1, kLimit);
    int before = -1;
    if (std::sscanf(ready.c_str(), "ready %d", &before) != 1) {
        GTEST_SKIP() << "the shell's frames cannot be recorded here: " << ready
                     << recorder.finish(std::chrono::seconds(10)).err;
    }
    const std::string display = displayId();
    for (int i = 0; i < 20; ++i) {
        json answer = capture(display);
        ASSERT_EQ(answer["ok"], true) << answer.dump().substr(0, 200);
        EXPECT_EQ(sampledCount(decode(answer["data"]["jpeg"]), kGreen), 0);
    }
    recorder.write("stop\n");
    const std::string summary = recorder.readLines(1, kLimit);
    int frames = -1, fewest = -1;
    ASSERT_EQ(std::sscanf(summary.c_str(), "frames %d fewest %d", &frames, &fewest), 2) << summary;
    // Each capture hides and shows the window, which makes the shell draw
    // a frame: the recording saw them.
    EXPECT_GE(frames, 1);
    // As much of the window in every frame as before the first capture.
    EXPECT_GE(fewest, before) << summary;
    // At least half the ring around the plain window, in every eighth row.
    EXPECT_GT(before, (kHostWidth * kHostHeight - kPlainWidth * kPlainHeight) / 8 / 2) << summary;
}

// A popup menu of the host is a window of its own (an xdg_popup on Wayland,
// an override-redirect window on X11) of the same process: seen on screen
// by the shell's own frames, left out of the capture.
TEST_P(GnomeDesktop, TheHostsPopupMenuIsLeftOut) {
    openHost(kGreen, 500, 300, {"WINDOW_POPUP=#ff00ff"});
    openWindow(kRed, kPlainWidth, kPlainHeight);
    auto env = shell_->environment();
    env.push_back("RECORD_COLOUR=#ff00ff");
    test_support::PipedChild recorder(FRAME_RECORDER_PROGRAM, test_support::StreamModes{}, env);
    int onScreen = -1;
    if (std::sscanf(recorder.readLines(1, kLimit).c_str(), "ready %d", &onScreen) != 1) {
        GTEST_SKIP() << "the shell's frames cannot be recorded here";
    }
    recorder.write("stop\n");
    // Every eighth row of a 300x200 menu, less what the plain window covers.
    EXPECT_GT(onScreen, 300 * 200 / 8 / 2);
    const std::string display = displayId();
    const int plainSamples = (kPlainWidth / 4) * (kPlainHeight / 4);
    json answer = captureUntil(display, [&](const json& a) {
        return a["ok"] == true &&
               sampledCount(decode(a["data"]["jpeg"]), kRed) >= plainSamples * 9 / 10;
    });
    ASSERT_EQ(answer["ok"], true) << answer.dump().substr(0, 200);
    const Picture picture = decode(answer["data"]["jpeg"]);
    EXPECT_EQ(sampledCount(picture, kMagenta), 0);
    EXPECT_EQ(sampledCount(picture, kGreen), 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, GnomeDesktop,
                         testing::Values(kGnome43Wayland, kGnome43X11, kGnome48Wayland), kindName);

class GnomeOverview : public GnomeDesktop {};

// The overview shows every window as a clone of it: the host's is left out
// with the window, the plain window's thumbnail shows.
TEST_P(GnomeOverview, TheHostsThumbnailIsLeftOut) {
    openHost(kGreen, 500, 300);
    openWindow(kRed, kPlainWidth, kPlainHeight);
    ASSERT_TRUE(shell_->runTool({"gdbus", "call", "--session", "-d", "org.gnome.Shell", "-o",
                                 "/org/gnome/Shell", "-m", "org.freedesktop.DBus.Properties.Set",
                                 "org.gnome.Shell", "OverviewActive", "<true>"}));
    const std::string display = displayId();
    // Thumbnails are smaller than the windows, and there are some.
    const int plainSamples = (kPlainWidth / 4) * (kPlainHeight / 4);
    json answer = captureUntil(display, [&](const json& a) {
        if (a["ok"] != true) {
            return false;
        }
        const int red = sampledCount(decode(a["data"]["jpeg"]), kRed);
        return red > plainSamples / 20 && red < plainSamples * 9 / 10;
    });
    ASSERT_EQ(answer["ok"], true) << answer.dump().substr(0, 200);
    const Picture picture = decode(answer["data"]["jpeg"]);
    EXPECT_LT(sampledCount(picture, kRed), plainSamples * 9 / 10);
    EXPECT_GT(sampledCount(picture, kRed), plainSamples / 20);
    EXPECT_EQ(sampledCount(picture, kGreen), 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, GnomeOverview, testing::Values(kGnome43Wayland, kGnome48Wayland),
                         kindName);

class GnomeCallers : public GnomeDesktop {};

// Any program but the installed helpers gets AccessDenied, whatever it
// calls; a copy of peerlet elsewhere is such a program, and refuses as it
// does without the extension.
TEST_P(GnomeCallers, OnlyTheInstalledHelpersMayCall) {
    const std::vector<std::vector<std::string>> calls{
        {"GetWindows"},
        {"CommitText", "'x'"},
        {"Capture", "0", "0", "10", "10", "1.0", "10", "10", "[]", "[]", "0"},
    };
    for (const auto& call : calls) {
        std::vector<std::string> argv{"gdbus",
                                      "call",
                                      "--session",
                                      "-d",
                                      "org.peerlet.Desktop",
                                      "-o",
                                      "/org/peerlet/Desktop",
                                      "-m",
                                      "org.peerlet.Desktop1." + call[0]};
        argv.insert(argv.end(), call.begin() + 1, call.end());
        std::string out;
        EXPECT_FALSE(shell_->runTool(argv, &out)) << call[0] << ": " << out;
    }
    auto env = shell_->environment();
    auto denied = test_support::runChild(
        "/bin/sh",
        "gdbus call --session -d org.peerlet.Desktop -o /org/peerlet/Desktop -m "
        "org.peerlet.Desktop1.GetWindows 2>&1\n",
        env);
    EXPECT_NE(denied.out.find("org.peerlet.Desktop1.Error.AccessDenied"), std::string::npos)
        << denied.out;

    const std::string copy =
        sessionCopy(root_ ? root_->dir + peerlet_ : std::string(PEERLET_PROGRAM), "peerlet");
    std::filesystem::permissions(shell_->runtimeDir() + "/peerlet",
                                 std::filesystem::perms::owner_all);
    auto result = test_support::runChild(
        sessionProgram(copy), "{\"id\":1,\"op\":\"version\"}\n{\"id\":2,\"op\":\"displays\"}\n",
        shell_->clientEnvironment());
    auto lines = test_support::lines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out << result.err;
    EXPECT_EQ(json::parse(lines[0])["data"]["backend"], "none");
    EXPECT_EQ(json::parse(lines[1])["ok"], false);
}

INSTANTIATE_TEST_SUITE_P(Sessions, GnomeCallers, testing::Values(kGnome43Wayland, kGnome48Wayland),
                         kindName);

}  // namespace
}  // namespace gnome_test
