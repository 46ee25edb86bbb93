// SPDX-License-Identifier: Apache-2.0
// The built peerlet on a private headless KWin (5.27 here, 6.3 in the
// Debian 13 root): what it lists, the host's GTK window painted over while
// a plain one shows, refusals, and a KWin that restarts under a running
// peerlet. Pixels are checked in the decoded JPEG.
#include <filesystem>

#include "tests/kde/kde_desktop.h"

namespace {

using namespace kde_test;
namespace fs = std::filesystem;

TEST_P(KdeDesktop, VersionAndDisplaysNameTheOutput) {
    EXPECT_EQ(ask({{"id", 1}, {"op", "version"}})["data"]["backend"], "kde");
    const json displays = ask({{"id", 2}, {"op", "displays"}})["data"]["displays"];
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0]["displayId"], displayId());
    EXPECT_EQ(displays[0]["name"], kwin_->outputName());
    EXPECT_EQ(displays[0]["width"], 1920);
    EXPECT_EQ(displays[0]["height"], 1080);
    EXPECT_EQ(displays[0]["primary"], true);
}

// The host's window is black with its margin, the plain window beside it
// intact, the background around both as KWin draws it.
TEST_P(KdeDesktop, HiddenGtkWindowIsBlackAndThePlainOneIntact) {
    openWindow("Plain", kRed);
    place("Plain", 100, 100);
    openWindow(kHostAppId, kGreen);
    place(kHostAppId, 1300, 700);
    place("Plain", 100, 100, true);
    const Picture picture =
        captureUntil([](const Picture& p) { return near(p.at(250, 200), kRed); });
    ASSERT_EQ(picture.width, 1920);
    ASSERT_EQ(picture.height, 1080);
    for (auto [x, y] : {std::pair{104, 104}, {250, 200}, {395, 295}}) {
        EXPECT_TRUE(near(picture.at(x, y), kRed)) << x << "," << y;
    }
    EXPECT_EQ(pixelsLike(picture, kGreen), 0);
    for (auto [x, y] : {std::pair{1300, 700}, {1450, 800}, {1599, 899}}) {
        EXPECT_TRUE(near(picture.at(x, y), kBlack)) << x << "," << y;
    }
}

// KWin's list has no popups and menus of the active window yet: while the
// hidden application has the focus, captures refuse.
TEST_P(KdeDesktop, HiddenApplicationWithFocusRefuses) {
    openWindow("Plain", kRed);
    openWindow(kHostAppId, kGreen);
    place(kHostAppId, 1300, 700, true);
    EXPECT_EQ(ask(captureRequest())["error"], "sensitive_window");
    place("Plain", 100, 100, true);
    const Picture picture =
        captureUntil([](const Picture& p) { return near(p.at(250, 200), kRed); });
    EXPECT_EQ(pixelsLike(picture, kGreen), 0);
}

// A hidden application may show a tooltip under the pointer, which no list
// of KWin holds: while the pointer (in the middle of the output, where KWin
// starts it) is over its window, captures refuse.
TEST_P(KdeDesktop, HiddenWindowUnderThePointerRefuses) {
    openWindow(kHostAppId, kGreen);
    place(kHostAppId, 900, 500);
    openWindow("Plain", kRed);
    place("Plain", 100, 100, true);
    EXPECT_EQ(ask(captureRequest())["error"], "sensitive_window");
    place(kHostAppId, 1300, 700);
    const Picture picture =
        captureUntil([](const Picture& p) { return near(p.at(250, 200), kRed); });
    EXPECT_EQ(pixelsLike(picture, kGreen), 0);
}

// The hidden window moves all the time: every capture that answers ok
// shows none of it; the others refuse.
TEST_P(KdeDesktop, MovingHiddenWindowNeverShows) {
    openWindow("Plain", kRed, 1800, 1000);
    place("Plain", 60, 40);
    openWindow(kHostAppId, kGreen);
    place(kHostAppId, 0, 400);
    place("Plain", 60, 40, true);
    // Over the plain window and back, a step of 40 units every 30 ms.
    KwinScript mover(*kwin_, "mover",
                     "var n = 0;\n"
                     "var timer = new QTimer();\n"
                     "timer.interval = 30;\n"
                     "timer.timeout.connect(function () {\n"
                     "  var all = workspace.clientList ? workspace.clientList()\n"
                     "                                 : workspace.windowList();\n"
                     "  for (var i = 0; i < all.length; ++i) {\n"
                     "    var w = all[i];\n"
                     "    if (w.resourceClass !== 'Quorvane') continue;\n"
                     "    n = (n + 1) % 80;\n"
                     "    var x = 40 * (n < 40 ? n : 80 - n);\n"
                     "    w.frameGeometry = {x: x, y: 400, width: 300, height: 200};\n"
                     "  }\n"
                     "});\n"
                     "timer.start();\n");
    ASSERT_TRUE(mover.ok());
    int shown = 0, refused = 0;
    for (int i = 0; i < 200; ++i) {
        const json answer = ask(captureRequest());
        if (answer["ok"] != true) {
            EXPECT_EQ(answer["error"], "sensitive_window") << answer.dump();
            ++refused;
            continue;
        }
        ++shown;
        const Picture picture = decode(answer["data"]["jpeg"]);
        ASSERT_EQ(pixelsLike(picture, kGreen), 0) << "capture " << i;
    }
    RecordProperty("shown", shown);
    RecordProperty("refused", refused);
    EXPECT_GT(shown, 0) << "every capture refused";
}

// A copy of peerlet that no desktop file names: KWin refuses it the pixels,
// and peerlet says it lacks the permission.
TEST_P(KdeDesktop, UnauthorisedCopyIsRefused) {
    const std::string copy =
        kwin_->clientProgram(kwin_->shareWithClients(build_->onHost("peerlet/peerlet")));
    const json answer = ask(captureRequest(), copy);
    EXPECT_EQ(answer["error"], "permission_missing:screenRecording") << answer.dump();
}

// KWin restarts under a running peerlet: the next capture is of the new
// KWin, with its windows.
TEST_P(KdeDesktop, CapturesGoOnAfterKwinRestarts) {
    openWindow(kHostAppId, kGreen);
    place(kHostAppId, 1300, 700);
    openWindow("Plain", kRed);
    place("Plain", 100, 100, true);
    captureUntil([](const Picture& p) { return near(p.at(250, 200), kRed); });
    windows_.clear();
    ASSERT_TRUE(kwin_->restart()) << kwin_->log();
    openWindow("Plain", kRed);
    place("Plain", 700, 100, true);
    const Picture picture =
        captureUntil([](const Picture& p) { return near(p.at(850, 200), kRed); });
    EXPECT_TRUE(near(picture.at(250, 200), kBlack));
}

// Without the desktop file when KWin started (installed, but no new login
// since), captures refuse with the permission; after a new start of KWin
// with the file in place, they work.
class KdeWithoutDesktopFile : public KdeDesktop {
  protected:
    bool withDesktopFile() const override { return false; }
};

TEST_P(KdeWithoutDesktopFile, RefusesUntilKwinStartsWithTheFile) {
    EXPECT_EQ(ask(captureRequest())["error"], "permission_missing:screenRecording");
    fs::copy_file(desktopFile(), fs::path(kwin_->applicationsFolder()) / "peerlet.desktop");
    ASSERT_TRUE(kwin_->restart()) << kwin_->log();
    EXPECT_EQ(ask(captureRequest())["ok"], true);
}

INSTANTIATE_TEST_SUITE_P(Kwins, KdeDesktop, testing::ValuesIn(kKwinKinds), kwinKindName);
INSTANTIATE_TEST_SUITE_P(Kwins, KdeWithoutDesktopFile, testing::ValuesIn(kKwinKinds), kwinKindName);

}  // namespace
