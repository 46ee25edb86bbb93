// SPDX-License-Identifier: Apache-2.0
// One peerlet answering capture after capture: what changed on the desktop
// between two captures counts in the second as it is now. Pixels are checked
// in the decoded JPEG.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/x11/peerlet_capture_fixture.h"

namespace peerlet_capture_test {
namespace {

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

// Between captures a hidden window moves away or closes, long after the
// capture that saw it. The desktop beneath has a background, which the
// server paints over the place at once: the next capture shows the desktop
// there (where a window does not draw, the place stays black: the screen
// ledger's test), and the place the window moved to black.
TEST_F(PeerletCaptureTest, APlaceAHiddenWindowLeftShowsWhatTheWindowBeneathPaintedThere) {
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

        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        if (c.how == Leave::move) {
            client->move(hidden, 1000, 500);
        } else {
            client->destroy(hidden);
        }
        json second = peerlet.capture();
        ASSERT_EQ(second["ok"], true) << second.dump();
        Picture picture = decode(second["data"]["jpeg"]);
        EXPECT_TRUE(looksLike(picture.at(200, 200), kGrey));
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

}  // namespace
}  // namespace peerlet_capture_test
