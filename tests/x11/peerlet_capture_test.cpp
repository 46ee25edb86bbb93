// SPDX-License-Identifier: Apache-2.0
// The built peerlet on a private Xvfb desktop, driven over pipes by this
// test process, which is therefore the host application: its own windows are
// always hidden. Pixels are checked in the decoded JPEG.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/decoded_jpeg.h"
#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/nested_server.h"
#include "tests/x11/test_windows.h"

namespace {

using nlohmann::json;
using test_support::decode;
using test_support::looksLike;
using test_support::Picture;
using x11_test::ProbeProcess;
using x11_test::TestClient;
using x11_test::WindowDesign;

using namespace x11_test::colour;

// The id of Xvfb's one monitor, "screen" (FNV-1a, docs/protocol.md).
constexpr const char* kScreenDisplayId = "1438993425";

class PeerletCaptureTest : public ::testing::Test {
  protected:
    void start(int width = 1920, int height = 1080, bool tcp = false) {
        test_support::XvfbOptions options;
        options.width = width;
        options.height = height;
        options.listenTcp = tcp;
        xvfb = std::make_unique<test_support::Xvfb>(options);
        ASSERT_TRUE(xvfb->running());
        client = std::make_unique<TestClient>(xvfb->display());
        ASSERT_TRUE(client->ok());
        // A grey desktop of another process, so that painted-over black
        // stands out.
        desktop = std::make_unique<ProbeProcess>(
            xvfb->display(), WindowDesign{.width = width, .height = height, .color = kGrey});
        ASSERT_NE(desktop->window(), 0u);
    }

    // A process with a green window of class `first` at (100,100), 300x200,
    // and a second window of class `second`.
    ProbeProcess twoClassProcess(const std::string& first, const std::string& second) {
        return ProbeProcess(xvfb->display(), {.x = 100,
                                              .y = 100,
                                              .width = 300,
                                              .height = 200,
                                              .color = kGreen,
                                              .wmClass = first,
                                              .secondClass = second});
    }

    json capture(const json& extra = json::object(),
                 const std::string& displayId = kScreenDisplayId,
                 std::vector<std::string> environment = {}) {
        json request = {{"id", 7},          {"op", "capture"},   {"displayId", displayId},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
        request.update(extra);
        environment.push_back("DISPLAY=" + xvfb->display());
        auto result = test_support::runChild(PEERLET_PROGRAM, request.dump() + "\n", environment);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        auto lines = test_support::lines(result.out);
        if (lines.size() != 1) {
            ADD_FAILURE() << "output: " << result.out;
            return json::object();
        }
        return json::parse(lines[0]);
    }

    std::unique_ptr<test_support::Xvfb> xvfb;
    std::unique_ptr<TestClient> client;
    std::unique_ptr<ProbeProcess> desktop;
};

// A blue frame of another process at (100,100)-(400,330), with a title bar
// 30 high, holding the host application's green client below the bar.
struct FramedHostWindow {
    FramedHostWindow(const std::string& display, TestClient& client)
        : frame(display, {.x = 100, .y = 100, .width = 300, .height = 230, .color = kBlue}),
          app(display, {.width = 300, .height = 200, .color = kGreen, .wmClass = "Quorvane"}) {
        if (ok()) {
            client.embed(frame.window(), app.window(), 0, 30);
        }
    }
    bool ok() const { return frame.window() != 0 && app.window() != 0; }

    ProbeProcess frame;
    ProbeProcess app;
};

struct Sample {
    int x, y;
    std::uint32_t color;
};

// Who makes a window: another process, another process of the hidden host
// application (by its class), or this process, the helper's parent.
enum class Owner { other, hostByClass, parent };

struct Placed {
    Owner owner;
    WindowDesign design;
    bool shown = false;  // listed in "showWindowIds"
};

struct SceneCase {
    const char* name;
    std::vector<Placed> windows;  // bottom-most first
    std::vector<Sample> samples;
};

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

// One peerlet answering one capture after another, as a host runs it.
class RunningPeerlet {
  public:
    explicit RunningPeerlet(const std::string& display)
        : child_(PEERLET_PROGRAM, {}, {"DISPLAY=" + display}) {}

    json capture(const json& extra = json::object()) {
        json request = {{"id", 1},          {"op", "capture"},   {"displayId", kScreenDisplayId},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
        request.update(extra);
        child_.write(request.dump() + "\n");
        std::string line = child_.readLines(1, std::chrono::seconds(60));
        return json::parse(line.empty() ? "null" : line);
    }

  private:
    test_support::PipedChild child_;
};

// The window manager that a running peerlet knows changes between captures:
// each capture judges the frame by the process that manages the screen now.
// (Once covered, the frame's place stays covered for a while: the other way
// round shows only later.)
TEST_F(PeerletCaptureTest, ARunningPeerletFollowsTheWindowManagerItIsTold) {
    start();
    FramedHostWindow framed(xvfb->display(), *client);
    ASSERT_TRUE(framed.ok());
    RunningPeerlet peerlet(xvfb->display());
    struct Step {
        const char* name;
        bool frameOfTheWindowManager;
        std::uint32_t titleBar;
    };
    const Step steps[] = {
        {"the desktop's process manages the screen", false, kBlue},
        {"the frame's process does", true, kBlack},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        client->claimWindowManager(step.frameOfTheWindowManager ? framed.frame.window()
                                                                : desktop->window());
        json response = peerlet.capture();
        ASSERT_EQ(response["ok"], true) << response.dump();
        Picture picture = decode(response["data"]["jpeg"]);
        EXPECT_TRUE(looksLike(picture.at(250, 115), step.titleBar));
        EXPECT_TRUE(looksLike(picture.at(250, 230), kBlack));
    }
}

// Between captures a hidden window moves away or closes; an application
// that is busy, or a compositor that fades, may still show it where it was.
// The place it left is covered in the next capture, even when the capture
// before it is longer ago than the time such places stay covered.
TEST_F(PeerletCaptureTest, APlaceAHiddenWindowLeftIsCoveredRightAfter) {
    enum class Leave { move, close };
    struct Case {
        const char* name;
        Leave how;
    };
    const Case cases[] = {{"moved away", Leave::move}, {"closed", Leave::close}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningPeerlet peerlet(xvfb->display());
        std::uint32_t hidden =
            client->create({.x = 100, .y = 100, .width = 200, .height = 200, .color = kGreen});
        json first = peerlet.capture();
        ASSERT_EQ(first["ok"], true) << first.dump();
        EXPECT_TRUE(looksLike(decode(first["data"]["jpeg"]).at(200, 200), kBlack));

        // Longer than a place stays covered after a capture saw it there:
        // only what happened since can keep it covered now.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        if (c.how == Leave::move) {
            client->move(hidden, 1000, 500);
        } else {
            client->destroy(hidden);
        }
        json second = peerlet.capture();
        ASSERT_EQ(second["ok"], true) << second.dump();
        Picture picture = decode(second["data"]["jpeg"]);
        EXPECT_TRUE(looksLike(picture.at(200, 200), kBlack));
        EXPECT_TRUE(looksLike(picture.at(500, 200), kGrey));
        if (c.how == Leave::move) {
            EXPECT_TRUE(looksLike(picture.at(1100, 600), kBlack));
            client->destroy(hidden);
        }
    }
}

// A running peerlet encodes only the bands that changed since its previous
// capture. What it answers is still the image of the screen now, with what is
// hidden now painted over: the same JPEG as a fresh process's capture.
TEST_F(PeerletCaptureTest, ARepeatCaptureIsTheScreenNowWithWhatIsHiddenNow) {
    struct Case {
        const char* name;
        bool hiddenWindowAppears;  // between the captures, at (1000,500)
        bool stillShown;           // the host's window asked for again
        Sample sample;             // in the second capture
        bool shownFirst = true;    // the host's window asked for in the first
        bool refilled = false;     // between the captures the host's window turns blue
    };
    // A place where a hidden window was stays covered for a while after.
    const auto coveredAfterwards = std::chrono::milliseconds(1200);
    // Nothing is drawn on the screen when a window is asked for or no longer
    // is: what was painted over before, or is now, is read and encoded anew
    // all the same.
    const Case cases[] = {
        {"nothing changed", false, true, {300, 250, kGreen}},
        {"a hidden window appeared where nothing else changed", true, true, {1100, 550, kBlack}},
        {"a window of the host shown before is no longer asked for",
         false,
         false,
         {300, 250, kBlack}},
        {"a window of the host painted over before is now asked for",
         false,
         true,
         {300, 250, kGreen},
         false},
        {"a shown window of the host draws another colour",
         false,
         true,
         {300, 250, kBlue},
         true,
         true},
    };
    // A screen larger than the answer is scaled: the rows drawn are the
    // screen's, the bands the answer's.
    for (const int width : {1920, 2560}) {
        const int height = width * 9 / 16;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        start(width, height);
        const double scale = 1920.0 / width;
        auto at = [&](const Picture& picture, int x, int y) {
            return picture.at(static_cast<int>(x * scale), static_cast<int>(y * scale));
        };
        ProbeProcess other(xvfb->display(),
                           {.x = 1500, .y = 800, .width = 300, .height = 200, .color = kBlue});
        ASSERT_NE(other.window(), 0u);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::uint32_t own =
                client->create({.x = 200, .y = 200, .width = 200, .height = 100, .color = kGreen});
            const json shown = {{"showWindowIds", {own}}};
            RunningPeerlet peerlet(xvfb->display());
            json first = peerlet.capture(c.shownFirst ? shown : json::object());
            ASSERT_EQ(first["ok"], true) << first.dump();
            EXPECT_TRUE(looksLike(at(decode(first["data"]["jpeg"]), 300, 250),
                                  c.shownFirst ? kGreen : kBlack));
            if (c.refilled) {
                client->fill(own, kBlue);
            }
            if (!c.shownFirst) {
                std::this_thread::sleep_for(coveredAfterwards);
            }

            std::uint32_t appeared = 0;
            if (c.hiddenWindowAppears) {
                appeared = client->create(
                    {.x = 1000, .y = 500, .width = 200, .height = 100, .color = kGreen});
            }
            const json extra = c.stillShown ? shown : json::object();
            json second = peerlet.capture(extra);
            ASSERT_EQ(second["ok"], true) << second.dump();
            Picture picture = decode(second["data"]["jpeg"]);
            EXPECT_TRUE(looksLike(at(picture, c.sample.x, c.sample.y), c.sample.color));
            EXPECT_TRUE(looksLike(at(picture, 1650, 900), kBlue));
            EXPECT_TRUE(looksLike(at(picture, 50, 50), kGrey));

            json fresh = capture(extra);
            ASSERT_EQ(fresh["ok"], true) << fresh.dump();
            EXPECT_TRUE(second["data"]["jpeg"] == fresh["data"]["jpeg"])
                << "the repeat capture differs from a fresh process's";
            client->destroy(own);
            if (appeared != 0) {
                client->destroy(appeared);
            }
        }
    }
}

// A running peerlet reads again what a window states of itself (its class,
// the process it claims) only when the server reported a change since it
// last read it. Such a change moves, opens or closes no window; the next
// capture still goes by what the window states now, whichever way it turns,
// and a new window under a closed one's id is a window of its own.
TEST_F(PeerletCaptureTest, WhatAWindowStatesOfItselfCountsAsItIsNowInTheNextCapture) {
    struct Case {
        const char* name;
        bool remote;  // made over TCP: the server cannot name its process
        std::string wmClass;
        std::optional<std::string> newClass;
        bool claimsHostAfter;  // its _NET_WM_PID becomes this process's
        bool reopened;         // closed, and another made under its id with the new class
        std::uint32_t before;  // the window's colour in the first capture
        std::optional<std::uint32_t> after;  // in the second; nothing: refused
    };
    const Case cases[] = {
        {"a window takes a hidden application's class", false, "Plain", "Quorvane", false, false,
         kRed, kBlack},
        {"a hidden application's window takes another class", false, "Quorvane", "Plain", false,
         false, kBlack, kRed},
        {"a window of no known process takes a hidden class", true, "Plain", "Quorvane", false,
         false, kRed, std::nullopt},
        {"a window of no known process claims the host's process", true, "Plain", std::nullopt,
         true, false, kRed, std::nullopt},
        {"a window of a hidden class opens under a closed window's id", true, "Plain", "Quorvane",
         false, true, kRed, std::nullopt},
    };
    start(1920, 1080, /*tcp=*/true);
    TestClient remote("localhost" + xvfb->display());
    ASSERT_TRUE(remote.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowDesign design{.x = 100,
                                  .y = 100,
                                  .width = 300,
                                  .height = 200,
                                  .color = kRed,
                                  .wmClass = c.wmClass,
                                  // Another process's, to begin with.
                                  .netWmPid = static_cast<std::uint32_t>(desktop->pid())};
        std::unique_ptr<ProbeProcess> local;
        std::uint32_t window = 0;
        if (c.remote) {
            window = remote.create(design);
        } else {
            local = std::make_unique<ProbeProcess>(xvfb->display(), design);
            window = local->window();
        }
        ASSERT_NE(window, 0u);
        RunningPeerlet peerlet(xvfb->display());
        json first = peerlet.capture();
        ASSERT_EQ(first["ok"], true) << first.dump();
        EXPECT_TRUE(looksLike(decode(first["data"]["jpeg"]).at(250, 200), c.before));

        if (c.before == kBlack) {
            // Longer than a place where a hidden window was stays covered.
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        }
        if (c.reopened) {
            remote.destroy(window);
            WindowDesign again = design;
            again.wmClass = c.newClass;
            again.reusedId = window;
            ASSERT_EQ(remote.create(again), window);
        } else if (c.newClass) {
            client->setClass(window, *c.newClass);
        }
        if (c.claimsHostAfter) {
            client->setClaimedPid(window, static_cast<std::uint32_t>(getpid()));
        }
        json second = peerlet.capture();
        if (c.after) {
            ASSERT_EQ(second["ok"], true) << second.dump();
            Picture picture = decode(second["data"]["jpeg"]);
            EXPECT_TRUE(looksLike(picture.at(250, 200), *c.after));
            EXPECT_TRUE(looksLike(picture.at(600, 500), kGrey));
        } else {
            EXPECT_EQ(second, (json{{"id", 1}, {"ok", false}, {"error", "sensitive_window"}}));
        }
        if (c.remote) {
            remote.destroy(window);
        }
    }
}

// A window that holds the host application's window is covered only where
// that window shows, until a window manager marks the inner one as the
// client (WM_STATE): from then on the holder is its frame, and the next
// capture of a running peerlet covers it whole, title bar and all.
TEST_F(PeerletCaptureTest, AClientMarkedBetweenCapturesTakesItsFrameAlongInTheNext) {
    start();
    FramedHostWindow framed(xvfb->display(), *client);
    ASSERT_TRUE(framed.ok());
    RunningPeerlet peerlet(xvfb->display());
    json first = peerlet.capture();
    ASSERT_EQ(first["ok"], true) << first.dump();
    Picture before = decode(first["data"]["jpeg"]);
    EXPECT_TRUE(looksLike(before.at(250, 115), kBlue));
    EXPECT_TRUE(looksLike(before.at(250, 230), kBlack));

    client->markManaged(framed.app.window());
    json second = peerlet.capture();
    ASSERT_EQ(second["ok"], true) << second.dump();
    Picture after = decode(second["data"]["jpeg"]);
    EXPECT_TRUE(looksLike(after.at(250, 115), kBlack));
    EXPECT_TRUE(looksLike(after.at(250, 230), kBlack));
    EXPECT_TRUE(looksLike(after.at(500, 230), kGrey));
}

// A running peerlet reads the windows inside a top-level again when
// something changed in there, at any depth: a hidden window put inside
// another process's window between two captures is covered in the second
// where it shows.
TEST_F(PeerletCaptureTest, AHiddenWindowPutInsideAnotherBetweenCapturesIsCoveredInTheNext) {
    start();
    // A red panel at (100,100)-(500,300) with a blue icon of a third process
    // at (100,100)-(300,250) inside it.
    ProbeProcess panel(xvfb->display(),
                       {.x = 100, .y = 100, .width = 400, .height = 200, .color = kRed});
    ProbeProcess icon(xvfb->display(), {.width = 200, .height = 150, .color = kBlue});
    ASSERT_NE(panel.window(), 0u);
    ASSERT_NE(icon.window(), 0u);
    client->embed(panel.window(), icon.window(), 0, 0);
    RunningPeerlet peerlet(xvfb->display());
    json first = peerlet.capture();
    ASSERT_EQ(first["ok"], true) << first.dump();
    EXPECT_TRUE(looksLike(decode(first["data"]["jpeg"]).at(170, 170), kBlue));

    // The host's green window goes inside the icon, at (120,120)-(220,220).
    std::uint32_t hidden = client->create({.width = 100, .height = 100, .color = kGreen});
    client->embed(icon.window(), hidden, 20, 20);
    json second = peerlet.capture();
    ASSERT_EQ(second["ok"], true) << second.dump();
    Picture picture = decode(second["data"]["jpeg"]);
    EXPECT_TRUE(looksLike(picture.at(170, 170), kBlack));
    EXPECT_TRUE(looksLike(picture.at(260, 235), kBlue));
    EXPECT_TRUE(looksLike(picture.at(400, 200), kRed));
}

// Paints pixels that JPEG cannot shrink over the whole root window, where no
// window covers it: a capture of them is as large as the byte budget allows.
void paintNoiseOnRoot(const std::string& display, int width, int height) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, screen->root, 0, nullptr);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (auto& pixel : row) {
            state = state * 1664525u + 1013904223u;
            pixel = state >> 8;
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc,
                      static_cast<std::uint16_t>(width), 1, 0, static_cast<std::int16_t>(y), 0,
                      screen->root_depth, static_cast<std::uint32_t>(row.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(row.data()));
    }
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// An answer many times a pipe's default 64 KiB is written whole while the
// host reads nothing: a host that reads its answers only when it needs them
// finds them there, and the helper is not held up meanwhile.
TEST(PeerletAnswers, AWholeCaptureWaitsInThePipeForTheHost) {
    test_support::Xvfb xvfb;
    ASSERT_TRUE(xvfb.running());
    ProbeProcess app(xvfb.display(), {.width = 50, .height = 50, .color = kGreen});
    ASSERT_NE(app.window(), 0u);
    paintNoiseOnRoot(xvfb.display(), 1920, 1080);

    test_support::PipedChild peerlet(PEERLET_PROGRAM, {}, {"DISPLAY=" + xvfb.display()});
    peerlet.write(std::string(R"({"id":4,"op":"capture","displayId":")") + kScreenDisplayId +
                  R"(","maxWidth":1920,"maxHeight":1200,"quality":70})" + "\n");
    constexpr std::size_t kWellBeyondAPipe = 256 * 1024;
    EXPECT_TRUE(peerlet.waitUntilOutputHolds(kWellBeyondAPipe, std::chrono::seconds(60)));
    const std::string line = peerlet.readLines(1, std::chrono::seconds(60));
    ASSERT_FALSE(line.empty());
    EXPECT_GT(line.size(), kWellBeyondAPipe);
    const json answer = json::parse(line);
    EXPECT_EQ(answer["ok"], true) << line.substr(0, 200);
    const test_support::Ending ending = peerlet.finish(std::chrono::seconds(30));
    EXPECT_EQ(ending.exitStatus, 0);
}

TEST(PeerletWithoutDisplay, ReportsMissingScreenRecording) {
    auto result = test_support::runChild(
        PEERLET_PROGRAM,
        R"({"id":3,"op":"capture","displayId":"1","maxWidth":1920,"maxHeight":1200,"quality":60})"
        "\n",
        {"DISPLAY=:999"});
    EXPECT_EQ(json::parse(result.out),
              (json{{"id", 3}, {"ok", false}, {"error", "permission_missing:screenRecording"}}));
}

}  // namespace
