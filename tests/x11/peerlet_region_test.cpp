// SPDX-License-Identifier: Apache-2.0
// The capture members "region", "cursor" and "settle" on a private Xvfb
// desktop, driven over pipes by this test process (the host application,
// whose windows are hidden). Pixels are checked in the decoded JPEG.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/decoded_jpeg.h"
#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/peerlet_capture_fixture.h"
#include "tests/x11/test_windows.h"

namespace peerlet_capture_test {
namespace {

json regionOf(int x, int y, int width, int height) {
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// A 2560 x 1440 screen with a grey desktop of another process.
class PeerletRegionTest : public PeerletCaptureTest {
  protected:
    void SetUp() override { start(2560, 1440); }

    // Moves the pointer and waits until the server has it there.
    void warpPointer(int x, int y) {
        xcb_connection_t* c = xcb_connect(xvfb->display().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                         static_cast<std::int16_t>(y));
        xcb_query_pointer_reply_t* at =
            xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->root_x, x);
        EXPECT_EQ(at->root_y, y);
        std::free(at);
        xcb_disconnect(c);
    }
};

TEST_F(PeerletRegionTest, ARegionIsItsPixelsAtFullResolutionWithoutHiddenWindows) {
    // A red window of another process, and the host application's green one
    // (hidden by its class) beside it; the region holds parts of both.
    ProbeProcess red(xvfb->display(),
                     {.x = 1280, .y = 720, .width = 640, .height = 360, .color = kRed});
    ProbeProcess hidden(
        xvfb->display(),
        {.x = 1160, .y = 690, .width = 100, .height = 60, .color = kGreen, .wmClass = "Quorvane"});
    ASSERT_NE(red.window(), 0u);
    ASSERT_NE(hidden.window(), 0u);
    const json response = capture({{"region", regionOf(1180, 670, 200, 100)}});
    ASSERT_EQ(response["ok"], true) << response.dump();
    const json& data = response["data"];
    EXPECT_EQ(data["width"], 200);
    EXPECT_EQ(data["height"], 100);
    EXPECT_EQ(data["pixelsPerPoint"], 1.0);
    const Picture picture = decode(data["jpeg"]);
    ASSERT_EQ(picture.width, 200);
    ASSERT_EQ(picture.height, 100);
    const struct {
        int x, y;
        std::uint32_t color;
    } samples[] = {
        {150, 75, kRed},  {104, 54, kRed},  {195, 95, kRed},  // the red window from (100,50)
        {95, 45, kGrey},  {150, 40, kGrey}, {90, 90, kGrey},  // the desktop around it
        {10, 30, kBlack}, {70, 70, kBlack},                   // the hidden window, to (80,80)
        {85, 30, kGrey},  {40, 90, kGrey},
    };
    for (const auto& s : samples) {
        EXPECT_TRUE(looksLike(picture.at(s.x, s.y), s.color)) << s.x << "," << s.y;
    }
}

TEST_F(PeerletRegionTest, ARegionOutsideTheDisplayOrEmptyIsRefused) {
    const struct {
        json region;
        const char* error;
    } cases[] = {
        {regionOf(2500, 0, 61, 10), "invalid_capture_request"},
        {regionOf(0, 1440, 10, 1), "invalid_capture_request"},
        {regionOf(0, 0, 0, 10), "invalid_capture_request"},
    };
    for (const auto& c : cases) {
        const json response = capture({{"region", c.region}});
        EXPECT_EQ(response["ok"], false) << c.region.dump();
        EXPECT_EQ(response["error"], c.error) << c.region.dump();
    }
}

// Whether a pixel near (x, y) is far from the desktop's grey: the default
// pointer, black outlined in white.
bool pointerNear(const Picture& picture, int x, int y) {
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            const std::uint32_t rgb = picture.at(x + dx, y + dy);
            const int green = static_cast<int>((rgb >> 8) & 0xFFU);
            if (std::abs(green - 0x80) > 80) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(PeerletRegionTest, TheCursorIsDrawnWhereThePointerIs) {
    const json region = regionOf(1200, 600, 100, 100);
    for (const auto& [x, y] : {std::pair{1250, 650}, std::pair{1220, 680}}) {
        warpPointer(x, y);
        const json with = capture({{"region", region}, {"cursor", true}});
        ASSERT_EQ(with["ok"], true) << with.dump();
        const Picture drawn = decode(with["data"]["jpeg"]);
        ASSERT_EQ(drawn.width, 100);
        EXPECT_TRUE(pointerNear(drawn, x - 1200, y - 600)) << x << "," << y;
        // Away from the pointer, the desktop.
        const int farX = x - 1200 < 50 ? 85 : 15;
        EXPECT_FALSE(pointerNear(drawn, farX, 15)) << x << "," << y;

        const json without = capture({{"region", region}});
        ASSERT_EQ(without["ok"], true) << without.dump();
        EXPECT_FALSE(pointerNear(decode(without["data"]["jpeg"]), x - 1200, y - 600));
    }
    // On the whole display too.
    warpPointer(800, 400);
    const json whole = capture({{"cursor", true}});
    ASSERT_EQ(whole["ok"], true) << whole.dump();
    EXPECT_FALSE(whole["data"].contains("pixelsPerPoint"));
    EXPECT_TRUE(pointerNear(decode(whole["data"]["jpeg"]), 600, 300));  // times 0.75
}

TEST_F(PeerletRegionTest, SettleWaitsForTheScreenToStopChanging) {
    // A still screen: the wait is the time asked.
    const json still = capture({{"region", regionOf(0, 0, 200, 100)}, {"settle", 50}});
    ASSERT_EQ(still["ok"], true) << still.dump();
    EXPECT_EQ(still["data"]["settled"], true);
    EXPECT_GE(still["data"]["settleWaitMs"].get<int>(), 50);

    // A screen drawn on all the time: the wait ends at the ceiling, unsettled.
    std::uint32_t window = client->create({.x = 10, .y = 10, .width = 50, .height = 50});
    std::atomic<bool> drawing{true};
    std::thread painter([&] {
        std::uint32_t colour = 0;
        while (drawing) {
            client->fill(window, colour);
            client->sync();
            colour ^= 0xFFFFFFU;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const json busy = capture({{"settle", 100}});
    drawing = false;
    painter.join();
    ASSERT_EQ(busy["ok"], true) << busy.dump();
    EXPECT_EQ(busy["data"]["settled"], false);
    EXPECT_GE(busy["data"]["settleWaitMs"].get<int>(), 2000);
}

}  // namespace
}  // namespace peerlet_capture_test
