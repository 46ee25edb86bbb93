// SPDX-License-Identifier: Apache-2.0
// A compositing manager that unredirects the screen while a full-screen
// window is open (picom --unredir-if-possible): the windows then draw
// straight to the screen, and the capture reads it there, with hidden
// windows painted black as where no compositor runs (the refusal test
// shows the black on a screen that nothing redirects). Pixels are checked
// in the decoded JPEG.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/x11/peerlet_composited_fixture.h"

namespace composited_test {
namespace {

class UnredirectedCaptureTest : public ::testing::Test {
  protected:
    // A grey desktop `desktopHeight` high of another process, the test's own
    // (hidden) green window and a red one of another process, under picom.
    void start(int desktopHeight) {
        xvfb = std::make_unique<test_support::Xvfb>(smallScreen());
        ASSERT_TRUE(xvfb->running());
        watcher = ::x11::Connection::open(xvfb->display().c_str());
        ASSERT_TRUE(watcher);
        client = std::make_unique<TestClient>(xvfb->display());
        ASSERT_TRUE(client->ok());
        desktop = std::make_unique<ProbeProcess>(
            xvfb->display(),
            WindowDesign{.width = kWidth, .height = desktopHeight, .color = kGrey});
        ASSERT_NE(desktop->window(), 0u);
        hidden = client->create({.x = 100, .y = 100, .width = 200, .height = 200, .color = kGreen});
        red = std::make_unique<ProbeProcess>(
            xvfb->display(),
            WindowDesign{.x = 500, .y = 100, .width = 100, .height = 100, .color = kRed});
        ASSERT_NE(red->window(), 0u);
        compositor = std::make_unique<Background>(
            std::vector<std::string>{"picom", "--config", "/dev/null", "--backend", "xrender",
                                     "--unredir-if-possible"},
            xvfb->display());
        peerlet = std::make_unique<test_support::PipedChild>(
            PEERLET_PROGRAM, test_support::StreamModes{},
            std::vector<std::string>{"DISPLAY=" + xvfb->display()});
    }

    void TearDown() override {
        if (peerlet) {
            test_support::Ending ending = peerlet->finish(60s);
            EXPECT_EQ(ending.exitStatus, 0);
            EXPECT_EQ(ending.err, "");
        }
    }

    json capture() {
        json request = {{"id", 7},          {"op", "capture"},   {"displayId", kScreenDisplayId},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
        peerlet->write(request.dump() + "\n");
        std::string line = peerlet->readLines(1, 60s);
        return line.empty() ? json::object() : json::parse(line);
    }

    // Waits until the compositor runs and redirects `window` or not, as
    // asked; then captures a few times. Each answers, shows no hidden pixel
    // and satisfies `shows`.
    template <typename Shows>
    void capturedWhile(std::uint32_t window, bool redirectedWanted, Shows shows) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!compositorOwnsSelection() || redirected(*watcher, window) != redirectedWanted) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the compositor never switched";
            std::this_thread::sleep_for(20ms);
        }
        for (int i = 0; i < 5; ++i) {
            json response = capture();
            ASSERT_EQ(response["ok"], true) << response.dump().substr(0, 200);
            Picture p = decode(response["data"]["jpeg"]);
            EXPECT_EQ(hiddenPixels(p), 0);
            shows(p);
        }
    }

    bool compositorOwnsSelection() {
        xcb_connection_t* conn = watcher->get();
        xcb_atom_t atom = ::x11::internAtom(*watcher, "_NET_WM_CM_S0");
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atom), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    std::shared_ptr<::x11::Connection> watcher;
    std::uint32_t hidden = 0;
    std::unique_ptr<test_support::Xvfb> xvfb;
    std::unique_ptr<TestClient> client;
    std::unique_ptr<ProbeProcess> desktop;
    std::unique_ptr<ProbeProcess> red;
    std::unique_ptr<Background> compositor;
    std::unique_ptr<test_support::PipedChild> peerlet;
};

// A full-screen window opens and closes, again and again: picom unredirects
// the screen and redirects it anew each time. Captures answer in both
// states and show no hidden pixel.
TEST_F(UnredirectedCaptureTest, AFullScreenWindowThatOpensAndClosesIsCapturedEitherWay) {
    start(kHeight - 40);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Composed, the hidden window is left out: the desktop shows there.
        capturedWhile(desktop->window(), true, [](const Picture& p) {
            EXPECT_TRUE(looksLike(p.at(550, 150), kRed));
            EXPECT_TRUE(looksLike(p.at(200, 200), kGrey));
            EXPECT_TRUE(looksLike(p.at(400, 450), kGrey));
        });
        ProbeProcess blue(xvfb->display(),
                          WindowDesign{.width = kWidth, .height = kHeight, .color = kBlue});
        ASSERT_NE(blue.window(), 0u);
        capturedWhile(blue.window(), false,
                      [](const Picture& p) { EXPECT_TRUE(looksLike(p.at(400, 300), kBlue)); });
    }
}

}  // namespace
}  // namespace composited_test
