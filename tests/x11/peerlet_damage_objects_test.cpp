// SPDX-License-Identifier: Apache-2.0
// peerlet's resources on the X server on a desktop with a reparenting window
// manager (openbox) and a compositing manager: what it holds to follow the
// windows stays bounded by the windows, however often they come and go.
// Counted with X-Resource; the windows are checked in the decoded JPEG.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/support/decoded_jpeg.h"
#include "tests/support/piped_child.h"
#include "tests/support/shell.h"
#include "tests/support/xvfb.h"
#include "tests/x11/desktop_programs.h"
#include "tests/x11/test_windows.h"
#include "x11/connection.h"
#include "x11/queries.h"
#include "x11/reply.h"

namespace {

using nlohmann::json;
using test_support::decode;
using test_support::looksLike;
using test_support::Picture;
using ::x11::Reply;
using x11_test::Background;
using x11_test::ProbeProcess;
using x11_test::WindowDesign;

using namespace x11_test::colour;
using namespace std::chrono_literals;

constexpr const char* kScreenDisplayId = "1438993425";  // Xvfb's one monitor
constexpr int kWidth = 800, kHeight = 600;
constexpr int kCycles = 200;

struct Desktop {
    const char* name;
    std::vector<std::string> compositor;
};

void PrintTo(const Desktop& d, std::ostream* os) {
    *os << d.name;
}

const Desktop kDesktops[] = {
    {"picom", {"picom", "--config", "/dev/null", "--backend", "xrender"}},
    {"xcompmgr", {"xcompmgr"}},
};

class PeerletResourcesTest : public ::testing::TestWithParam<Desktop> {
  protected:
    void SetUp() override {
        test_support::XvfbOptions options;
        options.width = kWidth;
        options.height = kHeight;
        xvfb = std::make_unique<test_support::Xvfb>(options);
        ASSERT_TRUE(xvfb->running());
        watcher = ::x11::Connection::open(xvfb->display().c_str());
        ASSERT_TRUE(watcher);
        windowManager = std::make_unique<Background>(
            std::vector<std::string>{"openbox", "--sm-disable"}, xvfb->display());
        ASSERT_TRUE(host_test::waitFor([&] { return owned("WM_S0"); })) << "openbox never ran";
        compositor = std::make_unique<Background>(GetParam().compositor, xvfb->display());
        ASSERT_TRUE(host_test::waitFor([&] { return owned("_NET_WM_CM_S0"); }))
            << "the compositor never ran";
        peerlet = std::make_unique<test_support::PipedChild>(
            PEERLET_PROGRAM, test_support::StreamModes{},
            std::vector<std::string>{"DISPLAY=" + xvfb->display()});
        // Until the compositor has redirected the windows, a capture is
        // refused.
        ASSERT_TRUE(host_test::waitFor([&] { return capture()["ok"] == true; }))
            << "no capture worked";
    }

    void TearDown() override {
        if (peerlet) {
            test_support::Ending ending = peerlet->finish(60s);
            EXPECT_EQ(ending.exitStatus, 0);
            EXPECT_EQ(ending.err, "");
        }
    }

    bool owned(const char* selection) {
        xcb_connection_t* conn = watcher->get();
        xcb_atom_t atom = ::x11::internAtom(*watcher, selection);
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // Where `window`'s inside lies on the screen.
    std::pair<int, int> placeOf(std::uint32_t window) {
        xcb_connection_t* conn = watcher->get();
        Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            conn, xcb_translate_coordinates(conn, window, watcher->root(), 0, 0), nullptr));
        return at ? std::pair<int, int>{at->dst_x, at->dst_y} : std::pair<int, int>{-1, -1};
    }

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
        return response["ok"] == true ? decode(response["data"]["jpeg"]) : Picture{};
    }

    int damageObjects() { return x11_test::damageObjectsOf(*watcher, peerlet->pid()); }

    std::unique_ptr<test_support::Xvfb> xvfb;
    std::shared_ptr<::x11::Connection> watcher;
    std::unique_ptr<Background> windowManager;
    std::unique_ptr<Background> compositor;
    std::unique_ptr<test_support::PipedChild> peerlet;
};

// A managed window minimised and restored again and again: each time the
// window manager takes it out of its frame onto the root and back into a new
// frame. peerlet follows it on the root and lets go when it leaves.
TEST_P(PeerletResourcesTest, DamageObjectsStayBoundedOverUnmapAndMapCycles) {
    ProbeProcess window(xvfb->display(),
                        WindowDesign{.x = 100, .y = 100, .width = 300, .height = 200});
    ASSERT_NE(window.window(), 0u);
    Picture first = capturedPicture();
    ASSERT_EQ(first.width, kWidth);
    const int before = damageObjects();
    ASSERT_GT(before, 0);

    std::string cycle = " windowunmap --sync " + std::to_string(window.window()) +
                        " windowmap --sync " + std::to_string(window.window());
    std::string script = "xdotool";
    for (int i = 0; i < kCycles; ++i) {
        script += cycle;
    }
    test_support::ChildResult cycled = host_test::shell(script, {"DISPLAY=" + xvfb->display()});
    ASSERT_EQ(cycled.exitStatus, 0) << cycled.err;

    // The capture reads every event of the cycles first.
    Picture after = capturedPicture();
    ASSERT_EQ(after.width, kWidth);
    // The frames of before and now, and the window itself, may differ by one.
    EXPECT_LE(damageObjects(), before + 1) << "before: " << before;
    auto [x, y] = placeOf(window.window());
    EXPECT_TRUE(looksLike(after.at(x + 150, y + 100), kRed))
        << std::hex << after.at(x + 150, y + 100);
}

INSTANTIATE_TEST_SUITE_P(Desktops, PeerletResourcesTest, ::testing::ValuesIn(kDesktops),
                         [](const ::testing::TestParamInfo<Desktop>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
