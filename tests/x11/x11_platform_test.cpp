// SPDX-License-Identifier: Apache-2.0
// The X11 capture backend through the port, on a private Xvfb display: what
// the snapshot, the window list and the screenshot report of real windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "peerlet/encode/scaling.h"
#include "peerlet/loop.h"
#include "peerlet/x11/descendants.h"
#include "peerlet/x11/x11_platform.h"
#include "peerlet/x11/xwayland.h"
#include "tests/support/xvfb.h"
#include "tests/x11/test_windows.h"

namespace {

using peerlet::ContentFilter;
using peerlet::Image;
using peerlet::StreamConfiguration;
using x11_test::ProbeProcess;
using x11_test::TestClient;
using x11_test::WindowDesign;

using namespace x11_test::colour;

// Display ids are the FNV-1a hash of the monitor's name (docs/protocol.md).
std::uint32_t fnv1a(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h = (h ^ c) * 16777619u;
    }
    return h;
}

std::uint32_t pixelAt(const Image& image, int x, int y) {
    const std::uint8_t* p = image.data() + static_cast<std::ptrdiff_t>(y) * image.stride +
                            static_cast<std::ptrdiff_t>(x) * 4;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// Equal within what a box filter's rounding changes.
bool near(std::uint32_t got, std::uint32_t want, int tolerance = 4) {
    for (int shift : {0, 8, 16}) {
        int a = static_cast<int>((got >> shift) & 0xff),
            b = static_cast<int>((want >> shift) & 0xff);
        if (std::abs(a - b) > tolerance) {
            return false;
        }
    }
    return true;
}

class X11PlatformTest : public ::testing::Test {
  protected:
    void start(int width = 1920, int height = 1080, bool tcp = false,
               const std::vector<std::string>& serverArguments = {}) {
        std::signal(SIGPIPE, SIG_IGN);
        test_support::XvfbOptions options;
        options.width = width;
        options.height = height;
        options.listenTcp = tcp;
        options.extraArguments = {"-br"};  // a black root window
        options.extraArguments.insert(options.extraArguments.end(), serverArguments.begin(),
                                      serverArguments.end());
        xvfb = std::make_unique<test_support::Xvfb>(options);
        ASSERT_TRUE(xvfb->running());
        setenv("DISPLAY", xvfb->display().c_str(), 1);
        client = std::make_unique<TestClient>(xvfb->display());
        ASSERT_TRUE(client->ok());
        forget();
    }

    // A platform that has seen no capture yet, so that it covers no place
    // where a hidden window of an earlier case was.
    void forget() {
        platform = peerlet::x11::makeCapturePlatform();
        ASSERT_TRUE(platform->preflightScreenCaptureAccess());
    }

    // The whole screen as the snapshot lists it, with `excludedPid`'s
    // windows left out and `excepted` kept.
    Image shoot(std::int32_t excludedPid, const std::vector<std::uint32_t>& excepted = {},
                std::int64_t width = 0, std::int64_t height = 0) {
        auto content = platform->shareableContent();
        ContentFilter filter;
        filter.display = content->displays.at(0);
        filter.excludedApplications.push_back({excludedPid, "", ""});
        for (auto id : excepted) {
            filter.exceptingWindows.push_back({id, std::nullopt});
        }
        StreamConfiguration config;
        config.width = width != 0 ? width : filter.display.width;
        config.height = height != 0 ? height : filter.display.height;
        return peerlet::withOwnPixels(platform->screenshot(filter, config));
    }

    std::unique_ptr<test_support::Xvfb> xvfb;
    std::unique_ptr<TestClient> client;
    std::unique_ptr<peerlet::CapturePlatform> platform;
};

TEST_F(X11PlatformTest, SnapshotNamesMonitorApplicationsAndOrphans) {
    start(1920, 1080, /*tcp=*/true);
    std::uint32_t own = client->create({.x = 10, .y = 10, .wmClass = "Tester"});
    ProbeProcess host(xvfb->display(), {.x = 200, .y = 10, .wmClass = "Quorvane"});
    ASSERT_NE(host.window(), 0u);
    TestClient remote("localhost" + xvfb->display());
    ASSERT_TRUE(remote.ok());
    std::uint32_t orphan =
        remote.create({.x = 400, .y = 10, .netWmPid = 4242, .name = "Remote thing"});

    auto content = platform->shareableContent();
    ASSERT_EQ(content->displays.size(), 1u);
    EXPECT_EQ(content->displays[0].displayID, fnv1a("screen"));
    EXPECT_EQ(content->displays[0].width, 1920);
    EXPECT_EQ(content->displays[0].height, 1080);
    EXPECT_EQ(content->displays[0].frame, (peerlet::Rect{0, 0, 1920, 1080}));

    // Applications in stacking order of their first window, named by class.
    ASSERT_EQ(content->applications.size(), 2u);
    EXPECT_EQ(content->applications[0].processID, getpid());
    EXPECT_EQ(content->applications[0].applicationName, "Tester");
    EXPECT_EQ(content->applications[1].processID, host.pid());
    EXPECT_EQ(content->applications[1].applicationName, "Quorvane");
    EXPECT_EQ(content->applications[1].bundleIdentifier, "");

    ASSERT_EQ(content->windows.size(), 3u);
    EXPECT_EQ(content->windows[0].windowID, own);
    EXPECT_EQ(content->windows[1].windowID, host.window());
    ASSERT_TRUE(content->windows[1].owningApplication);
    EXPECT_EQ(content->windows[1].owningApplication->processID, host.pid());
    // The server cannot name a client that came over TCP.
    EXPECT_EQ(content->windows[2].windowID, orphan);
    EXPECT_FALSE(content->windows[2].owningApplication);

    // The window list carries what each window claims about itself.
    auto list = platform->windowList();
    ASSERT_TRUE(list && list->is_array() && list->size() == 3u);
    EXPECT_EQ((*list)[2], (nlohmann::json{{"kCGWindowNumber", orphan},
                                          {"kCGWindowOwnerPID", 4242},
                                          {"kCGWindowOwnerName", "Remote thing"}}));
    EXPECT_EQ((*list)[1], (nlohmann::json{{"kCGWindowNumber", host.window()},
                                          {"kCGWindowOwnerName", "Quorvane"}}));
}

TEST_F(X11PlatformTest, RunningApplicationComesFromTheProcess) {
    start();
    ProbeProcess host(xvfb->display(), {.wmClass = "Quorvane"});
    platform->shareableContent();

    auto app = platform->runningApplication(host.pid());
    ASSERT_TRUE(app);
    // The process name, which no window opening or restacking changes.
    EXPECT_EQ(app->localizedName, "x11_probe");
    EXPECT_FALSE(app->bundleIdentifier);
    EXPECT_FALSE(app->bundlePath);
    ASSERT_TRUE(app->executablePath);
    EXPECT_TRUE(app->executablePath->ends_with("/x11_probe"));

    auto parent = platform->runningApplication(getppid());
    ASSERT_TRUE(parent && parent->localizedName);
    EXPECT_FALSE(parent->localizedName->empty());

    // A process that has ended is no running application.
    pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    int status;
    waitpid(gone, &status, 0);
    EXPECT_FALSE(platform->runningApplication(gone));
}

struct PixelCase {
    const char* name;
    // Windows bottom-most first; `hidden` ones belong to this process (the
    // excluded one), the others to probes.
    struct Win {
        WindowDesign design;
        bool hidden;
        bool excepted = false;
    };
    std::vector<Win> windows;
    struct Sample {
        int x, y;
        std::uint32_t color;
    };
    std::vector<Sample> samples;
};

// One case per behaviour as it shows in pixels; the arithmetic of which part
// of a window is on top has its table in cover_test.cpp.
TEST_F(X11PlatformTest, HiddenWindowsArePaintedOverWhereTheyAreOnTop) {
    const std::vector<PixelCase> cases = {
        {"plain windows arrive where they are",
         {{{.x = 100, .y = 100, .width = 300, .height = 200, .color = kRed}, false},
          {{.x = 1500, .y = 800, .width = 200, .height = 100, .color = kBlue}, false}},
         {{250, 200, kRed}, {1600, 850, kBlue}, {50, 50, kBlack}, {1919, 1079, kBlack}}},
        {"a hidden window partly covered by a shown one",
         {{{.x = 100, .y = 100, .width = 400, .height = 300, .color = kGreen}, true},
          {{.x = 300, .y = 200, .width = 400, .height = 300, .color = kBlue}, false}},
         {{150, 150, kBlack}, {350, 250, kBlue}, {600, 450, kBlue}}},
        {"a shaped hidden window covers only its disc",
         {{{.x = 0, .y = 0, .width = 800, .height = 800, .color = kRed}, false},
          {{.x = 100, .y = 100, .width = 400, .height = 400, .color = kGreen, .roundShape = true},
           true}},
         {{300, 300, kBlack}, {110, 110, kRed}, {490, 490, kRed}}},
        {"a hidden window under a window that draws nothing",
         {{{.x = 100, .y = 100, .width = 400, .height = 300, .color = kGreen}, true},
          {{.x = 0, .y = 0, .width = 1920, .height = 1080, .inputOnly = true}, false}},
         {{300, 250, kBlack}}},
        {"an excepted window of the hidden process stays visible",
         {{{.x = 100, .y = 100, .width = 200, .height = 200, .color = kWhite}, true, true},
          {{.x = 400, .y = 100, .width = 200, .height = 200, .color = kGreen}, true}},
         {{200, 200, kWhite}, {500, 200, kBlack}}},
    };
    start();
    std::uint32_t background =
        client->create({.x = 0, .y = 0, .width = 1920, .height = 1080, .color = kBlack});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        std::vector<std::uint32_t> own;
        std::vector<std::unique_ptr<ProbeProcess>> probes;
        std::vector<std::uint32_t> excepted;
        for (const auto& w : c.windows) {
            if (w.hidden) {
                own.push_back(client->create(w.design));
                if (w.excepted) {
                    excepted.push_back(own.back());
                }
            } else {
                probes.push_back(std::make_unique<ProbeProcess>(xvfb->display(), w.design));
                ASSERT_NE(probes.back()->window(), 0u);
            }
        }
        Image image = shoot(getpid(), excepted);
        ASSERT_EQ(image.width, 1920);
        ASSERT_EQ(image.height, 1080);
        for (const auto& s : c.samples) {
            EXPECT_EQ(pixelAt(image, s.x, s.y), s.color) << "at " << s.x << "," << s.y;
        }
        for (auto w : own) {
            client->destroy(w);
        }
    }
    client->destroy(background);
}

TEST_F(X11PlatformTest, WindowsThatAppearAfterTheSnapshotAreCovered) {
    start();
    auto content = platform->shareableContent();
    // This process's window comes after the snapshot was taken.
    client->create({.x = 100, .y = 100, .width = 200, .height = 200, .color = kGreen});
    ContentFilter filter;
    filter.display = content->displays.at(0);
    filter.excludedApplications.push_back({getpid(), "", ""});
    Image image = platform->screenshot(filter, {.width = 1920, .height = 1080});
    EXPECT_EQ(pixelAt(image, 200, 200), kBlack);
}

// The walk under the server grab is the snapshot's only while the server
// reported no change since: a hidden window that moved or was raised after
// the snapshot is covered where it is now.
TEST_F(X11PlatformTest, WindowsThatChangeAfterTheSnapshotAreCoveredWhereTheyAreNow) {
    enum class Change { move, raise };
    struct Case {
        const char* name;
        Change change;
        int x, y;  // a point of the hidden window after the change
    };
    const Case cases[] = {
        {"moved", Change::move, 1100, 600},
        {"raised above another process's window", Change::raise, 200, 200},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        std::uint32_t hidden =
            client->create({.x = 100, .y = 100, .width = 200, .height = 200, .color = kGreen});
        ProbeProcess over(xvfb->display(),
                          {.x = 50, .y = 50, .width = 300, .height = 300, .color = kBlue});
        ASSERT_NE(over.window(), 0u);
        auto content = platform->shareableContent();
        if (c.change == Change::move) {
            client->move(hidden, 1000, 500);
        } else {
            client->raise(hidden);
        }
        ContentFilter filter;
        filter.display = content->displays.at(0);
        filter.excludedApplications.push_back({getpid(), "", ""});
        Image image = platform->screenshot(filter, {.width = 1920, .height = 1080});
        EXPECT_EQ(pixelAt(image, c.x, c.y), kBlack);
        EXPECT_EQ(pixelAt(image, 320, 320), kBlue);
        client->destroy(hidden);
    }
}

TEST_F(X11PlatformTest, ClientsInsideWindowManagerFramesAreFoundByWmState) {
    start();
    ProbeProcess app(xvfb->display(),
                     {.width = 300, .height = 200, .color = kGreen, .wmClass = "Quorvane"});
    ASSERT_NE(app.window(), 0u);
    // This process plays the window manager: a frame with a title bar above
    // the application's window.
    std::uint32_t frame =
        client->create({.x = 100, .y = 100, .width = 300, .height = 230, .color = kBlue});
    client->adopt(frame, app.window(), 0, 30);

    auto content = platform->shareableContent();
    ASSERT_EQ(content->windows.size(), 1u);
    EXPECT_EQ(content->windows[0].windowID, app.window());
    ASSERT_TRUE(content->windows[0].owningApplication);
    EXPECT_EQ(content->windows[0].owningApplication->processID, app.pid());
    ASSERT_EQ(content->applications.size(), 1u);
    EXPECT_EQ(content->applications[0].applicationName, "Quorvane");

    // Leaving the application out leaves out its frame, title bar and all.
    Image image = shoot(app.pid());
    EXPECT_EQ(pixelAt(image, 250, 115), kBlack);
    EXPECT_EQ(pixelAt(image, 250, 230), kBlack);
    EXPECT_EQ(pixelAt(image, 450, 230), kBlack);  // the root, beside it
    forget();
    Image shown = shoot(getpid());
    EXPECT_EQ(pixelAt(shown, 250, 115), kBlue);
    EXPECT_EQ(pixelAt(shown, 250, 230), kGreen);
}

// Reading the windows inside a top-level is bounded, since the server is
// held meanwhile; one with more inside than is read may hold a hidden
// window anywhere, and is covered whole.
TEST_F(X11PlatformTest, AWindowWithMoreInsideThanIsReadIsCoveredWhole) {
    struct Case {
        const char* name;
        std::size_t windowsInside;
        std::uint32_t shows;
    };
    const Case cases[] = {
        {"as many as are read", peerlet::x11::kMaxNestedWindows, kBlue},
        {"one more", peerlet::x11::kMaxNestedWindows + 1, kBlack},
    };
    start();
    ProbeProcess hidden(xvfb->display(),
                        {.x = 1500, .y = 800, .width = 100, .height = 100, .color = kGreen});
    ASSERT_NE(hidden.window(), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        std::uint32_t panel =
            client->create({.x = 100, .y = 100, .width = 400, .height = 200, .color = kBlue});
        for (std::size_t i = 0; i < c.windowsInside; ++i) {
            client->create({.width = 1, .height = 1, .color = kBlue, .parent = panel});
        }
        Image image = shoot(hidden.pid());
        EXPECT_EQ(pixelAt(image, 300, 200), c.shows);
        EXPECT_EQ(pixelAt(image, 1550, 850), kBlack);
        client->destroy(panel);
    }
}

TEST_F(X11PlatformTest, ScalesToTheConfiguredSize) {
    start(2560, 1440);
    ProbeProcess white(xvfb->display(),
                       {.x = 1280, .y = 720, .width = 640, .height = 360, .color = kWhite});
    Image image = shoot(getpid(), {}, 1920, 1080);
    ASSERT_EQ(image.width, 1920);
    ASSERT_EQ(image.height, 1080);
    EXPECT_EQ(image.stride, 1920 * 4);
    EXPECT_TRUE(near(pixelAt(image, 1200, 675), kWhite));  // the centre, scaled by 0.75
    EXPECT_EQ(pixelAt(image, 900, 500), kBlack);
    EXPECT_EQ(pixelAt(image, 1450, 800), kBlack);
}

TEST_F(X11PlatformTest, WorksWithoutRandrOrSharedMemory) {
    struct Case {
        const char* extension;
        std::uint32_t displayId;
    };
    const Case cases[] = {
        {"RANDR", fnv1a("root")},      // the whole screen is the one display
        {"MIT-SHM", fnv1a("screen")},  // the pixels come by plain GetImage
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        start(1920, 1080, false, {"-extension", c.extension});
        ProbeProcess red(xvfb->display(),
                         {.x = 100, .y = 100, .width = 200, .height = 200, .color = kRed});
        auto content = platform->shareableContent();
        ASSERT_EQ(content->displays.size(), 1u);
        EXPECT_EQ(content->displays[0].displayID, c.displayId);
        EXPECT_EQ(content->displays[0].frame, (peerlet::Rect{0, 0, 1920, 1080}));
        Image image = shoot(getpid());
        EXPECT_EQ(pixelAt(image, 200, 200), kRed);
        EXPECT_EQ(pixelAt(image, 400, 200), kBlack);
    }
}

// Where the server keeps a Damage record, a screenshot says that the next
// one will come with what was drawn since, and the next one does: its
// encoder need not keep the pixels to find the changes. Without Damage,
// neither.
TEST_F(X11PlatformTest, AScreenshotSaysWhetherTheNextOneWillKnowWhatChanged) {
    struct Case {
        const char* name;
        std::vector<std::string> serverArguments;
        bool tracked;
    };
    const Case cases[] = {
        {"with Damage", {}, true},
        {"without Damage", {"-extension", "DAMAGE"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(640, 480, false, c.serverArguments);
        auto content = platform->shareableContent();
        ContentFilter filter;
        filter.display = content->displays.at(0);
        const StreamConfiguration config{filter.display.width, filter.display.height};
        const Image first = platform->screenshot(filter, config);
        EXPECT_EQ(first.nextChangesKnown, c.tracked);
        EXPECT_FALSE(first.changes.has_value());
        ProbeProcess red(xvfb->display(),
                         {.x = 100, .y = 200, .width = 50, .height = 40, .color = kRed});
        const Image second = platform->screenshot(filter, config);
        EXPECT_EQ(second.nextChangesKnown, c.tracked);
        EXPECT_EQ(pixelAt(peerlet::withOwnPixels(second), 120, 220), kRed);
        ASSERT_EQ(second.changes.has_value(), c.tracked);
        if (c.tracked) {
            EXPECT_EQ(second.changes->since, first.frame);
            EXPECT_NE(second.frame, first.frame);
            // The window's rows are among those told of.
            EXPECT_TRUE(std::any_of(
                second.changes->rows.begin(), second.changes->rows.end(),
                [](const peerlet::RowSpan& r) { return r.first <= 200 && 240 <= r.end; }));
        }
    }
}

TEST_F(X11PlatformTest, AnXwaylandServerIsRefusedAsUnrecordable) {
    start();
    ProbeProcess red(xvfb->display(), {.x = 100, .y = 100, .color = kRed});
    // Xvfb is no Xwayland.
    ASSERT_TRUE(::x11::Connection::open(xvfb->display().c_str()));
    EXPECT_FALSE(peerlet::x11::isXwayland(*::x11::Connection::open(xvfb->display().c_str())));

    // The same server taken for one: no capture, never a black image.
    auto xwayland =
        peerlet::x11::makeCapturePlatform([](const ::x11::Connection&) { return true; });
    EXPECT_FALSE(xwayland->preflightScreenCaptureAccess());
    std::string line =
        R"({"id":5,"op":"capture","displayId":"1438993425","maxWidth":1920,"maxHeight":1200,"quality":60})";
    EXPECT_EQ(peerlet::respond(line, line.size(), *xwayland),
              (nlohmann::json{
                  {"id", 5}, {"ok", false}, {"error", "permission_missing:screenRecording"}}));
    EXPECT_EQ(peerlet::respond(line, line.size(), *platform)["ok"], true);
}

TEST_F(X11PlatformTest, ALostDisplayIsAnErrorNotACrash) {
    start();
    auto content = platform->shareableContent();
    client.reset();
    xvfb.reset();
    // The platform connects again on the next call; another test's server
    // may already have taken the lost one's display number, so point the
    // reconnection at a display where nothing listens.
    setenv("DISPLAY", ":65533", 1);
    EXPECT_THROW(platform->shareableContent(), peerlet::PlatformError);
    ContentFilter filter;
    filter.display = content->displays.at(0);
    EXPECT_THROW(platform->screenshot(filter, {.width = 1920, .height = 1080}),
                 peerlet::PlatformError);
    EXPECT_FALSE(platform->windowList());
    EXPECT_FALSE(platform->preflightScreenCaptureAccess());
}

TEST(X11PlatformWithoutDisplay, IsNotPermittedToCapture) {
    unsetenv("DISPLAY");
    auto platform = peerlet::x11::makeCapturePlatform();
    EXPECT_FALSE(platform->preflightScreenCaptureAccess());
    EXPECT_THROW(platform->shareableContent(), peerlet::PlatformError);
    EXPECT_FALSE(platform->windowList());
}

}  // namespace
