// SPDX-License-Identifier: Apache-2.0
// Without a compositing manager, a hidden window's pixels stay on the
// screen wherever the window now on top does not draw over them (no
// background, a busy or stopped application): a running peerlet keeps such
// places black, however long ago the hidden window left, until that window
// draws there. Pixels are checked in the decoded JPEG.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/x11/peerlet_capture_fixture.h"

namespace peerlet_capture_test {
namespace {

// How many pixels of `rect` show the hidden windows' green.
int greenPixels(const Picture& p, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t c = p.at(x, y);
            const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xff);
            count += g > r + 60 ? 1 : 0;
        }
    }
    return count;
}

TEST_F(PeerletCaptureTest, WhereAHiddenWindowWasStaysBlackUntilTheWindowThereDraws) {
    enum class Leave { closed, covered };
    struct Case {
        const char* name;
        Leave how;
    };
    const Case cases[] = {
        {"the hidden window closed over a window that does not draw", Leave::closed},
        {"a window that does not draw was mapped over the hidden one", Leave::covered},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningPeerlet peerlet(xvfb->display());
        const WindowDesign still{
            .x = 100, .y = 100, .width = 400, .height = 300, .color = kRed, .backgroundNone = true};
        std::unique_ptr<ProbeProcess> below;
        if (c.how == Leave::closed) {
            below = std::make_unique<ProbeProcess>(xvfb->display(), still);
            ASSERT_NE(below->window(), 0u);
        }
        const std::uint32_t hidden =
            client->create({.x = 200, .y = 150, .width = 200, .height = 200, .color = kGreen});
        json first = peerlet.capture();
        ASSERT_EQ(first["ok"], true) << first.dump().substr(0, 200);
        EXPECT_TRUE(looksLike(decode(first["data"]["jpeg"]).at(300, 250), kBlack));

        std::unique_ptr<ProbeProcess> above;
        if (c.how == Leave::closed) {
            client->destroy(hidden);
        } else {
            above = std::make_unique<ProbeProcess>(xvfb->display(), still);
            ASSERT_NE(above->window(), 0u);
        }
        const std::uint32_t owner = c.how == Leave::closed ? below->window() : above->window();
        // Longer than any time a place could be kept for: only the window's
        // own drawing may uncover it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        json second = peerlet.capture();
        ASSERT_EQ(second["ok"], true) << second.dump().substr(0, 200);
        Picture kept = decode(second["data"]["jpeg"]);
        EXPECT_EQ(greenPixels(kept, 0, 0, kept.width, kept.height), 0);
        EXPECT_TRUE(looksLike(kept.at(300, 250), kBlack));

        client->fill(owner, kBlue);
        json third = peerlet.capture();
        ASSERT_EQ(third["ok"], true) << third.dump().substr(0, 200);
        Picture drawn = decode(third["data"]["jpeg"]);
        EXPECT_TRUE(looksLike(drawn.at(300, 250), kBlue));
        EXPECT_TRUE(looksLike(drawn.at(450, 120), kBlue));
        if (c.how == Leave::covered) {
            client->destroy(hidden);
        }
    }
}

}  // namespace
}  // namespace peerlet_capture_test
