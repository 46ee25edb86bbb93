// SPDX-License-Identifier: Apache-2.0
// The built peerlet on a private Xvfb desktop with a real compositing manager
// running (picom, xcompmgr), with shadows and fades on. This test process is
// the host application, so the windows it makes itself are hidden; they are
// green, a colour no other window here has. Pixels are checked in the decoded
// JPEG. The fixture and helpers that the themed test files share.
#pragma once

#include <gtest/gtest.h>
#include <xcb/composite.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/decoded_jpeg.h"
#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"
#include "tests/x11/desktop_programs.h"
#include "tests/x11/test_windows.h"
#include "x11/connection.h"
#include "x11/queries.h"
#include "x11/reply.h"

namespace composited_test {

using nlohmann::json;
using test_support::decode;
using test_support::looksLike;
using test_support::Picture;
using ::x11::Reply;
using x11_test::Background;
using x11_test::ProbeProcess;
using x11_test::TestClient;
using x11_test::WindowDesign;

using namespace x11_test::colour;
using namespace std::chrono_literals;

// The id of Xvfb's one monitor, "screen" (FNV-1a, docs/protocol.md).
inline constexpr const char* kScreenDisplayId = "1438993425";
inline constexpr int kWidth = 800, kHeight = 600;
inline constexpr std::uint32_t kHalf = 0x80000000;  // _NET_WM_WINDOW_OPACITY of one half

inline test_support::XvfbOptions smallScreen() {
    test_support::XvfbOptions options;
    options.width = kWidth;
    options.height = kHeight;
    return options;
}

// The hidden windows' colour, also seen through anything blended over it:
// green well above red, which no other window or blend here has.
inline bool showsHidden(std::uint32_t rgb) {
    int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xff);
    return g > r + 60;
}

// `top` with alpha `a` (0..1) over `bottom`, per channel.
inline std::uint32_t blend(std::uint32_t top, double a, std::uint32_t bottom) {
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        double t = (top >> shift) & 0xff, b = (bottom >> shift) & 0xff;
        out |= static_cast<std::uint32_t>(std::lround(t * a + b * (1 - a))) << shift;
    }
    return out;
}

// How many pixels of the picture show a hidden window.
inline int hiddenPixels(const Picture& p) {
    int count = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            count += showsHidden(p.at(x, y)) ? 1 : 0;
        }
    }
    return count;
}

struct Compositor {
    const char* name;
    std::vector<std::string> argv;
};

inline void PrintTo(const Compositor& c, std::ostream* os) {
    *os << c.name;
}

inline const Compositor kCompositors[] = {
    {"picom", {"picom", "--config", "/dev/null", "--backend", "xrender", "--shadow", "--fading"}},
    {"xcompmgr", {"xcompmgr", "-c", "-f"}},
};

// Whether the compositor redirects `window`: its pixmap can be named.
inline bool redirected(const ::x11::Connection& connection, std::uint32_t window) {
    xcb_connection_t* conn = connection.get();
    xcb_pixmap_t pixmap = xcb_generate_id(conn);
    Reply<xcb_generic_error_t> error(
        xcb_request_check(conn, xcb_composite_name_window_pixmap_checked(conn, window, pixmap)));
    if (!error) {
        xcb_free_pixmap(conn, pixmap);
    }
    return !error;
}

class ComposedCaptureTest : public ::testing::TestWithParam<Compositor> {
  protected:
    void SetUp() override {
        xvfb = std::make_unique<test_support::Xvfb>(smallScreen());
        ASSERT_TRUE(xvfb->running());
        watcher = ::x11::Connection::open(xvfb->display().c_str());
        ASSERT_TRUE(watcher);
        client = std::make_unique<TestClient>(xvfb->display());
        ASSERT_TRUE(client->ok());
        desktop = std::make_unique<ProbeProcess>(
            xvfb->display(), WindowDesign{.width = kWidth, .height = kHeight, .color = kGrey});
        ASSERT_NE(desktop->window(), 0u);
        compositor = std::make_unique<Background>(GetParam().argv, xvfb->display());
        peerlet = std::make_unique<test_support::PipedChild>(
            PEERLET_PROGRAM, test_support::StreamModes{},
            std::vector<std::string>{"DISPLAY=" + xvfb->display()});
        // Until the compositor owns its selection and has redirected the
        // windows, a capture reads the screen or is refused; wait for the
        // first composed one that works.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!compositorOwnsSelection() || !redirected(*watcher, desktop->window()) ||
               capture()["ok"] != true) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the compositor never ran";
            std::this_thread::sleep_for(50ms);
        }
    }

    // peerlet ends cleanly and says nothing on standard error (where a
    // sanitizer would report).
    void TearDown() override {
        if (peerlet) {
            test_support::Ending ending = peerlet->finish(60s);
            EXPECT_EQ(ending.exitStatus, 0);
            EXPECT_EQ(ending.err, "");
        }
    }

    bool compositorOwnsSelection() {
        xcb_connection_t* conn = watcher->get();
        xcb_atom_t atom = ::x11::internAtom(*watcher, "_NET_WM_CM_S0");
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // The screen as the compositor drew it, at one point.
    std::uint32_t onScreen(int x, int y) {
        xcb_connection_t* conn = watcher->get();
        Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            conn,
            xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, watcher->root(),
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u),
            nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 4) {
            return 0;
        }
        const std::uint8_t* p = xcb_get_image_data(image.get());
        return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }

    // How many Damage objects the peerlet process holds on the server: its
    // sign of following windows.
    int damageObjectsOfPeerlet() { return x11_test::damageObjectsOf(*watcher, peerlet->pid()); }

    json capture() {
        json request = {{"id", 7},          {"op", "capture"},   {"displayId", kScreenDisplayId},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
        peerlet->write(request.dump() + "\n");
        std::string line = peerlet->readLines(1, 60s);
        return line.empty() ? json::object() : json::parse(line);
    }

    Picture capturedPicture() {
        json response = capture();
        EXPECT_EQ(response["ok"], true) << response.dump().substr(0, 200);
        if (response["ok"] != true) {
            return {};
        }
        Picture p = decode(response["data"]["jpeg"]);
        EXPECT_EQ(p.width, kWidth);
        EXPECT_EQ(p.height, kHeight);
        return p;
    }

    std::unique_ptr<test_support::Xvfb> xvfb;
    std::shared_ptr<::x11::Connection> watcher;
    std::unique_ptr<TestClient> client;
    std::unique_ptr<ProbeProcess> desktop;
    std::unique_ptr<Background> compositor;
    std::unique_ptr<test_support::PipedChild> peerlet;
};

struct Sample {
    int x, y;
    std::uint32_t color;
};

}  // namespace composited_test
