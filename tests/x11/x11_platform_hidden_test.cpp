// SPDX-License-Identifier: Apache-2.0
// The X11 capture backend's screenshots with a process left out: its
// windows painted over wherever they are on top when the picture is taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "peerlet/x11/descendants.h"
#include "tests/x11/x11_platform_fixture.h"

namespace x11_platform_test {
namespace {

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

}  // namespace
}  // namespace x11_platform_test
