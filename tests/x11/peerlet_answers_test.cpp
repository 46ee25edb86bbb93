// SPDX-License-Identifier: Apache-2.0
// How peerlet's answers reach the host: a capture far larger than a pipe
// holds, and the answer where there is no display.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/x11/peerlet_capture_fixture.h"

namespace peerlet_capture_test {
namespace {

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
}  // namespace peerlet_capture_test
