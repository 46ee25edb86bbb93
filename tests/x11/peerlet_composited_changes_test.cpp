// SPDX-License-Identifier: Apache-2.0
// The built peerlet under each compositing manager while windows change:
// hidden windows moving and fading, and windows that have not drawn yet or
// draw once shown.
#include "tests/x11/peerlet_composited_fixture.h"

namespace composited_test {

TEST_P(ComposedCaptureTest, AHiddenWindowMovingWhileCapturesRunNeverShows) {
    // Half of its path lies under a translucent window.
    ProbeProcess veil(
        xvfb->display(),
        {.x = 0, .y = 300, .width = kWidth, .height = 300, .color = kBlue, .opacity = kHalf});
    ASSERT_NE(veil.window(), 0u);
    std::uint32_t hidden =
        client->create({.x = 0, .y = 0, .width = 200, .height = 150, .color = kGreen});
    client->raise(veil.window());
    // Moves it round a circle until the captures are done, also when an
    // assertion ends the test early.
    struct Mover {
        std::atomic<bool> done = false;
        std::thread thread;
        ~Mover() {
            done = true;
            thread.join();
        }
    } mover;
    mover.thread = std::thread([&] {
        TestClient hand(xvfb->display());
        for (int step = 0; !mover.done; ++step) {
            double angle = step * 0.15;
            hand.move(hidden, 300 + static_cast<int>(250 * std::cos(angle)),
                      225 + static_cast<int>(200 * std::sin(angle)));
        }
    });
    for (int i = 0; i < 150; ++i) {
        Picture picture = capturedPicture();
        ASSERT_EQ(picture.width, kWidth) << "capture " << i;
        ASSERT_EQ(hiddenPixels(picture), 0) << "capture " << i;
    }
}

TEST_P(ComposedCaptureTest, AHiddenWindowFadingOutNeverShows) {
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::uint32_t hidden =
            client->create({.x = 200, .y = 150, .width = 400, .height = 300, .color = kGreen});
        // The compositor shows it (faded in) before it goes.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!looksLike(onScreen(400, 300), kGreen)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(10ms);
        }
        // Minimised (unmapped) or closed (destroyed): either way the
        // compositor fades out what it last saw of the window.
        if (round % 2 == 0) {
            client->unmap(hidden);
        } else {
            client->destroy(hidden);
        }
        // Captures back to back while the compositor fades it out.
        bool fadeSeen = false;
        for (int i = 0; i < 30; ++i) {
            fadeSeen = fadeSeen || showsHidden(onScreen(400, 300));
            Picture picture = capturedPicture();
            ASSERT_EQ(picture.width, kWidth);
            ASSERT_EQ(hiddenPixels(picture), 0) << "capture " << i;
            EXPECT_TRUE(looksLike(picture.at(400, 300), kGrey));
        }
        // The screen itself still showed the window after it was gone.
        EXPECT_TRUE(fadeSeen);
    }
}

// A window without a background that has not drawn itself yet shows what
// its offscreen pixmap started with: where a compositor redirects windows,
// the X server fills a fresh pixmap (at a map, or when the window grows)
// with what the screen showed there, and that may be a hidden window. The
// window belongs to another process and never draws until the test fills it.
TEST_P(ComposedCaptureTest, AWindowThatHasNotDrawnYetNeverShowsAHiddenOne) {
    const WindowDesign hiddenDesign{
        .x = 100, .y = 100, .width = 300, .height = 200, .color = kGreen};
    struct Case {
        const char* name;
        WindowDesign unpainted;
        // What happens after it is mapped, before the capture.
        std::function<void(TestClient&, std::uint32_t hidden, std::uint32_t unpainted)> then;
        Sample inside;  // a point of the unpainted window once it is drawn
    };
    const WindowDesign over{
        .x = 150, .y = 150, .width = 200, .height = 100, .color = kRed, .backgroundNone = true};
    auto nothing = [](TestClient&, std::uint32_t, std::uint32_t) {};
    const std::vector<Case> cases = {
        {"mapped over a hidden window", over, nothing, {250, 200, kRed}},
        {"mapped over a hidden window that then moves away",
         over,
         [](TestClient& c, std::uint32_t hidden, std::uint32_t) { c.move(hidden, 480, 380); },
         {250, 200, kRed}},
        {"mapped over a hidden window that is then minimised",
         over,
         [](TestClient& c, std::uint32_t hidden, std::uint32_t) { c.unmap(hidden); },
         {250, 200, kRed}},
        {"mapped over a hidden window that is then closed",
         over,
         [](TestClient& c, std::uint32_t hidden, std::uint32_t) { c.destroy(hidden); },
         {250, 200, kRed}},
        {"grown over a hidden window",
         {.x = 20, .y = 20, .width = 60, .height = 60, .color = kRed, .backgroundNone = true},
         [](TestClient& c, std::uint32_t, std::uint32_t unpainted) {
             c.resize(unpainted, 300, 250);
         },
         {200, 200, kRed}},
        {"grown over a hidden window that then moves away",
         {.x = 20, .y = 20, .width = 60, .height = 60, .color = kRed, .backgroundNone = true},
         [](TestClient& c, std::uint32_t hidden, std::uint32_t unpainted) {
             c.resize(unpainted, 300, 250);
             c.move(hidden, 480, 380);
         },
         {200, 200, kRed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t hidden = client->create(hiddenDesign);
        // The compositor has put it on the screen.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!looksLike(onScreen(250, 200), kGreen)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(10ms);
        }
        auto unpainted = std::make_unique<ProbeProcess>(xvfb->display(), c.unpainted);
        ASSERT_NE(unpainted->window(), 0u);
        c.then(*client, hidden, unpainted->window());

        Picture picture = capturedPicture();
        ASSERT_EQ(picture.width, kWidth);
        EXPECT_EQ(hiddenPixels(picture), 0);
        EXPECT_TRUE(looksLike(picture.at(650, 80), kGrey));  // far from both

        // Once drawn, the window shows as it is.
        client->fill(unpainted->window(), c.inside.color);
        picture = capturedPicture();
        ASSERT_EQ(picture.width, kWidth);
        EXPECT_EQ(hiddenPixels(picture), 0);
        EXPECT_TRUE(looksLike(picture.at(c.inside.x, c.inside.y), c.inside.color))
            << std::hex << picture.at(c.inside.x, c.inside.y);

        unpainted.reset();
        client->destroy(hidden);
    }
}

// A running peerlet follows windows between requests: one that draws itself
// as soon as it is shown, over a hidden window, shows as it drew.
TEST_P(ComposedCaptureTest, AWindowThatDrawsOnceShownIsNotCovered) {
    std::uint32_t hidden =
        client->create({.x = 100, .y = 100, .width = 300, .height = 200, .color = kGreen});
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!looksLike(onScreen(250, 200), kGreen)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(10ms);
    }
    int following = damageObjectsOfPeerlet();
    ASSERT_GE(following, 0);
    ProbeProcess window(
        xvfb->display(),
        {.x = 150, .y = 150, .width = 200, .height = 100, .color = kRed, .backgroundNone = true});
    ASSERT_NE(window.window(), 0u);
    // Its owner draws once peerlet follows it (no request in between).
    while (damageObjectsOfPeerlet() <= following) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "peerlet never followed it";
        std::this_thread::sleep_for(5ms);
    }
    client->fill(window.window(), kRed);
    Picture picture = capturedPicture();
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_EQ(hiddenPixels(picture), 0);
    EXPECT_TRUE(looksLike(picture.at(250, 200), kRed)) << std::hex << picture.at(250, 200);
    client->destroy(hidden);
}

}  // namespace composited_test
