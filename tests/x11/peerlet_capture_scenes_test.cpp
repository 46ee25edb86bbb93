// SPDX-License-Identifier: Apache-2.0
// One capture of a scene by a fresh peerlet: hidden windows painted over
// wherever they show, the picture scaled and encoded alike, and what is
// refused. Pixels are checked in the decoded JPEG.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/nested_server.h"
#include "tests/x11/peerlet_capture_fixture.h"

namespace peerlet_capture_test {
namespace {

TEST_F(PeerletCaptureTest, HiddenWindowsAppearNowhereAndOthersWhereTheyAre) {
    const WindowDesign quorvane{.wmClass = "Quorvane"};
    auto host = [&](WindowDesign s) {
        s.wmClass = quorvane.wmClass;
        return s;
    };
    const std::vector<SceneCase> cases = {
        {"a known pattern at its place",
         {{Owner::other, {.x = 100, .y = 100, .width = 300, .height = 200, .color = kRed}},
          {Owner::other, {.x = 1500, .y = 800, .width = 300, .height = 200, .color = kBlue}},
          {Owner::other, {.x = 400, .y = 100, .width = 300, .height = 200, .color = kYellow}}},
         {{250, 200, kRed},
          {1650, 900, kBlue},
          {550, 200, kYellow},
          {50, 50, kGrey},
          {1000, 600, kGrey}}},
        {"the host application by its class, partly covered",
         {{Owner::hostByClass,
           host({.x = 100, .y = 100, .width = 400, .height = 300, .color = kGreen})},
          {Owner::other, {.x = 300, .y = 200, .width = 400, .height = 300, .color = kBlue}}},
         {{180, 180, kBlack}, {400, 300, kBlue}, {650, 450, kBlue}, {800, 600, kGrey}}},
        {"the host application by its class, shaped",
         {{Owner::other, {.x = 0, .y = 0, .width = 800, .height = 800, .color = kRed}},
          {Owner::hostByClass, host({.x = 100,
                                     .y = 100,
                                     .width = 400,
                                     .height = 400,
                                     .color = kGreen,
                                     .roundShape = true})}},
         {{300, 300, kBlack}, {120, 120, kRed}, {480, 480, kRed}}},
        {"the parent's window, which claims no process id",
         {{Owner::parent, {.x = 100, .y = 100, .width = 400, .height = 300, .color = kGreen}}},
         {{300, 250, kBlack}, {600, 250, kGrey}}},
        {"the parent's window kept by showWindowIds",
         {{Owner::parent, {.x = 100, .y = 100, .width = 300, .height = 300, .color = kGreen}, true},
          {Owner::parent, {.x = 500, .y = 100, .width = 300, .height = 300, .color = kGreen}}},
         {{250, 250, kGreen}, {650, 250, kBlack}}},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<ProbeProcess>> probes;
        std::vector<std::uint32_t> own;
        json shown = json::array();
        for (const auto& w : c.windows) {
            if (w.owner == Owner::parent) {
                own.push_back(client->create(w.design));
                if (w.shown) {
                    shown.push_back(own.back());
                }
            } else {
                probes.push_back(std::make_unique<ProbeProcess>(xvfb->display(), w.design));
                ASSERT_NE(probes.back()->window(), 0u);
            }
        }
        json extra = json::object();
        if (!shown.empty()) {
            extra["showWindowIds"] = shown;
        }
        json response = capture(extra);
        ASSERT_EQ(response["ok"], true) << response.dump();
        ASSERT_EQ(response["data"]["width"], 1920);
        ASSERT_EQ(response["data"]["height"], 1080);
        Picture picture = decode(response["data"]["jpeg"]);
        ASSERT_EQ(picture.width, 1920);
        ASSERT_EQ(picture.height, 1080);
        for (const auto& s : c.samples) {
            EXPECT_TRUE(looksLike(picture.at(s.x, s.y), s.color)) << "at " << s.x << "," << s.y;
        }
        for (auto w : own) {
            client->destroy(w);
        }
    }
}

TEST_F(PeerletCaptureTest, AnyClassOfAProcessHidesAllOfItsWindowsWhateverTheirOrder) {
    start();
    // One process, two classes: "Ledger" below, "Quorvane" above it.
    ProbeProcess suite = twoClassProcess("Ledger", "Quorvane");
    ASSERT_NE(suite.window(), 0u);
    ProbeProcess other(xvfb->display(),
                       {.x = 100, .y = 500, .width = 300, .height = 200, .color = kRed});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "Ledger below" : "Ledger raised above");
        json response = capture();
        ASSERT_EQ(response["ok"], true) << response.dump();
        Picture picture = decode(response["data"]["jpeg"]);
        ASSERT_EQ(picture.width, 1920);
        EXPECT_TRUE(looksLike(picture.at(250, 200), kBlack));  // the "Ledger" window
        EXPECT_TRUE(looksLike(picture.at(550, 200), kBlack));  // the "Quorvane" window
        EXPECT_TRUE(looksLike(picture.at(250, 600), kRed));
        client->raise(suite.window());
    }
}

TEST_F(PeerletCaptureTest, RestackingAProcessOfTwoClassesIsNoSensitiveChange) {
    start();
    ProbeProcess suite = twoClassProcess("Writer", "Sheets");
    ASSERT_NE(suite.window(), 0u);
    // Restacked over and over while captures run: the process is the same
    // one every time, so no capture is refused.
    std::atomic<bool> done = false;
    std::thread restacker([&] {
        TestClient mover(xvfb->display());
        while (!done) {
            mover.raise(suite.window());
            mover.raise(suite.window() + 1);  // xcb hands out ids one after another
        }
    });
    for (int i = 0; i < 20; ++i) {
        json response = capture();
        ASSERT_EQ(response["ok"], true) << response.dump();
        Picture picture = decode(response["data"]["jpeg"]);
        EXPECT_TRUE(looksLike(picture.at(250, 200), kGreen));
    }
    done = true;
    restacker.join();
}

TEST_F(PeerletCaptureTest, ALargeDisplayIsScaledIntoTheBounds) {
    start(2560, 1440);
    ProbeProcess red(xvfb->display(),
                     {.x = 1280, .y = 720, .width = 640, .height = 360, .color = kRed});
    json response = capture();
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["data"]["width"], 1920);
    EXPECT_EQ(response["data"]["height"], 1080);
    Picture picture = decode(response["data"]["jpeg"]);
    ASSERT_EQ(picture.width, 1920);
    EXPECT_TRUE(looksLike(picture.at(1200, 675), kRed));  // the window's centre times 0.75
    EXPECT_TRUE(looksLike(picture.at(900, 500), kGrey));
    EXPECT_TRUE(looksLike(picture.at(1500, 850), kGrey));
}

// The frame header's marker: 0xC0 for baseline, others for progressive or
// arithmetic coding; 0 when there is none before the scan.
int frameMarker(const std::vector<std::uint8_t>& jpeg) {
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const int marker = jpeg[at + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            return marker;
        }
        at += 2 + ((std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
    }
    return 0;
}

TEST_F(PeerletCaptureTest, TheEncoderSettingsInTheEnvironmentChangeNothing) {
    start();
    ProbeProcess red(xvfb->display(),
                     {.x = 300, .y = 200, .width = 640, .height = 360, .color = kRed});
    const json plain = capture();
    const json tuned =
        capture(json::object(), kScreenDisplayId,
                {"TJ_OPTIMIZE=1", "TJ_PROGRESSIVE=1", "TJ_RESTART=1", "TJ_ARITHMETIC=1"});
    ASSERT_EQ(plain["ok"], true) << plain.dump();
    ASSERT_EQ(tuned["ok"], true) << tuned.dump();
    EXPECT_TRUE(tuned["data"]["jpeg"] == plain["data"]["jpeg"]);
    EXPECT_EQ(frameMarker(test_support::fromBase64(tuned["data"]["jpeg"])), 0xC0);
    Picture picture = decode(tuned["data"]["jpeg"]);
    EXPECT_TRUE(looksLike(picture.at(620, 380), kRed));
    EXPECT_TRUE(looksLike(picture.at(1500, 900), kGrey));
}

TEST_F(PeerletCaptureTest, RefusesWhatItCannotCaptureSafely) {
    start(1920, 1080, /*tcp=*/true);
    EXPECT_EQ(capture(json::object(), "12345"),
              (json{{"id", 7}, {"ok", false}, {"error", "capture_failed"}}));

    // A window whose client came over TCP cannot be left out; it says it
    // belongs to the host application.
    TestClient remote("localhost" + xvfb->display());
    ASSERT_TRUE(remote.ok());
    std::uint32_t claimsHost =
        remote.create({.x = 100, .y = 100, .netWmPid = static_cast<std::uint32_t>(getpid())});
    EXPECT_EQ(capture(), (json{{"id", 7}, {"ok", false}, {"error", "sensitive_window"}}));
    remote.destroy(claimsHost);

    // Nor can one that claims no process at all: its class decides. A hidden
    // class is refused; any other is captured as it is.
    std::uint32_t named = remote.create({.x = 100, .y = 100, .wmClass = "Quorvane"});
    EXPECT_EQ(capture(), (json{{"id", 7}, {"ok", false}, {"error", "sensitive_window"}}));
    remote.destroy(named);
    remote.create(
        {.x = 100, .y = 100, .width = 300, .height = 200, .color = kRed, .wmClass = "Plain"});
    json response = capture();
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_TRUE(looksLike(decode(response["data"]["jpeg"]).at(250, 200), kRed));
}

TEST_F(PeerletCaptureTest, TheHostBehindAShellWrapperStaysHidden) {
    start();
    // This process is the host; a shell runs peerlet for it and stays its
    // parent (the command after it keeps the shell from exec'ing peerlet).
    client->create({.x = 100, .y = 100, .width = 300, .height = 200, .color = kGreen});
    json request = {{"id", 7},          {"op", "capture"},   {"displayId", kScreenDisplayId},
                    {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
    std::string script = std::string(PEERLET_PROGRAM) + " <<'END'\n" + request.dump() +
                         "\nEND\nstatus=$?\nexit $status\n";
    auto result = test_support::runChild("/bin/sh", script, {"DISPLAY=" + xvfb->display()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto lines = test_support::lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    json response = json::parse(lines[0]);
    ASSERT_EQ(response["ok"], true) << response.dump();
    Picture picture = decode(response["data"]["jpeg"]);
    EXPECT_TRUE(looksLike(picture.at(250, 200), kBlack));
    EXPECT_TRUE(looksLike(picture.at(600, 200), kGrey));
}

TEST_F(PeerletCaptureTest, SeesTheScreenChangeSizeBetweenCaptures) {
    start();
    x11_test::NestedServer nested(xvfb->display(), 1920, 1080);
    ASSERT_TRUE(nested.running());
    ProbeProcess window(nested.display(), {.x = 100, .y = 100, .color = kRed});
    ASSERT_NE(window.window(), 0u);
    // Xephyr's one monitor is "default" (FNV-1a, docs/protocol.md).
    const std::string displayId = "2470140894";
    auto shoot = [&] {
        json request = {{"id", 1},          {"op", "capture"},   {"displayId", displayId},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 50}};
        auto result = test_support::runChild(PEERLET_PROGRAM, request.dump() + "\n",
                                             {"DISPLAY=" + nested.display()});
        return json::parse(result.out.empty() ? "null" : result.out);
    };
    json before = shoot();
    ASSERT_EQ(before["ok"], true) << before.dump();
    EXPECT_EQ(before["data"]["width"], 1920);
    EXPECT_EQ(before["data"]["height"], 1080);

    std::string resize = "DISPLAY=" + nested.display() + " xrandr -s 1280x1024 2>/dev/null";
    ASSERT_EQ(std::system(resize.c_str()), 0);
    json after = shoot();
    ASSERT_EQ(after["ok"], true) << after.dump();
    EXPECT_EQ(after["data"]["width"], 1280);
    EXPECT_EQ(after["data"]["height"], 1024);
}

// A window of a hidden process inside another's window (an XEmbed tray icon,
// `xterm -into`): exactly its part on top is covered, the rest of the window
// that holds it stays as it is.
TEST_F(PeerletCaptureTest, AHiddenWindowInsideAnotherIsCoveredWhereItShows) {
    struct Case {
        const char* name;
        Owner owner;  // of the embedded green window
    };
    const Case cases[] = {
        {"the host's own window", Owner::parent},
        {"a window of the host application by its class", Owner::hostByClass},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A red panel at (100,100)-(500,300) of an ordinary process.
        ProbeProcess panel(xvfb->display(),
                           {.x = 100, .y = 100, .width = 400, .height = 200, .color = kRed});
        ASSERT_NE(panel.window(), 0u);
        // The hidden green window at (150,150)-(250,250) inside it ...
        WindowDesign green{.width = 100, .height = 100, .color = kGreen};
        std::unique_ptr<ProbeProcess> hostApp;
        std::uint32_t hidden = 0;
        if (c.owner == Owner::parent) {
            hidden = client->create(green);
        } else {
            green.wmClass = "Quorvane";
            hostApp = std::make_unique<ProbeProcess>(xvfb->display(), green);
            hidden = hostApp->window();
        }
        ASSERT_NE(hidden, 0u);
        client->embed(panel.window(), hidden, 50, 50);
        // ... and a blue window of a third process over part of it, at
        // (200,200)-(300,300).
        ProbeProcess icon(xvfb->display(), {.width = 100, .height = 100, .color = kBlue});
        ASSERT_NE(icon.window(), 0u);
        client->embed(panel.window(), icon.window(), 100, 100);

        json response = capture();
        ASSERT_EQ(response["ok"], true) << response.dump();
        Picture picture = decode(response["data"]["jpeg"]);
        ASSERT_EQ(picture.width, 1920);
        const Sample samples[] = {
            {170, 170, kBlack}, {240, 180, kBlack}, {180, 240, kBlack},  // the hidden window
            {230, 230, kBlue},  {280, 280, kBlue},                       // the icon above it
            {120, 120, kRed},   {400, 200, kRed},   {260, 160, kRed},    // the panel
            {50, 50, kGrey},    {600, 200, kGrey},                       // the desktop
        };
        for (const auto& s : samples) {
            EXPECT_TRUE(looksLike(picture.at(s.x, s.y), s.color)) << "at " << s.x << "," << s.y;
        }
        if (c.owner == Owner::parent) {
            client->destroy(hidden);
        }
    }
}

// A window manager's frame shows before its client has WM_STATE: the client
// inside is judged by its own process. The frame's title shows the client's,
// so a frame of the window manager is covered whole; a window of any other
// process that holds the client is covered only where the client shows.
TEST_F(PeerletCaptureTest, AFrameWhoseClientHasNoWmStateYetIsJudgedByTheClient) {
    struct Case {
        const char* name;
        bool frameOfTheWindowManager;
        std::uint32_t titleBar;  // as the capture shows it
    };
    const Case cases[] = {
        {"a frame of the window manager", true, kBlack},
        {"a window of a process that is no window manager", false, kBlue},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramedHostWindow framed(xvfb->display(), *client);
        ASSERT_TRUE(framed.ok());
        client->claimWindowManager(c.frameOfTheWindowManager ? framed.frame.window()
                                                             : desktop->window());

        json response = capture();
        ASSERT_EQ(response["ok"], true) << response.dump();
        Picture picture = decode(response["data"]["jpeg"]);
        ASSERT_EQ(picture.width, 1920);
        EXPECT_TRUE(looksLike(picture.at(250, 115), c.titleBar));
        EXPECT_TRUE(looksLike(picture.at(250, 230), kBlack));
        EXPECT_TRUE(looksLike(picture.at(500, 230), kGrey));
    }
}

}  // namespace
}  // namespace peerlet_capture_test
