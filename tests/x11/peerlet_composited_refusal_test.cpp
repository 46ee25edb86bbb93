// SPDX-License-Identifier: Apache-2.0
// The built peerlet refuses a capture under a compositing manager that
// redirects no window.
#include "tests/x11/peerlet_composited_fixture.h"

namespace composited_test {

// A compositing manager that redirects no window leaves every window
// drawing straight to the screen (as one does for a full-screen window):
// the screen is read there. Once its overlay shows, which holds what the
// compositor drew, nothing of it can be composed and the capture is refused
// rather than read from the screen it draws.
TEST(ComposedCaptureRefusal, ReadsTheScreenOnlyWhileNoCompositorOverlayShows) {
    test_support::Xvfb xvfb(smallScreen());
    ASSERT_TRUE(xvfb.running());
    ProbeProcess desktop(xvfb.display(),
                         WindowDesign{.width = kWidth, .height = kHeight, .color = kGrey});
    ASSERT_NE(desktop.window(), 0u);
    auto owner = ::x11::Connection::open(xvfb.display().c_str());
    ASSERT_TRUE(owner);
    xcb_connection_t* conn = owner->get();
    xcb_window_t window = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, owner->root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_atom_t selection = ::x11::internAtom(*owner, "_NET_WM_CM_S0");

    auto capture = [&] {
        test_support::PipedChild peerlet(PEERLET_PROGRAM, {}, {"DISPLAY=" + xvfb.display()});
        json request = {{"id", 7},          {"op", "capture"},   {"displayId", kScreenDisplayId},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
        peerlet.write(request.dump() + "\n");
        std::string line = peerlet.readLines(1, 60s);
        return line.empty() ? json::object() : json::parse(line);
    };
    // This process is the host: its own window is hidden, black on a
    // screen that is read.
    TestClient client(xvfb.display());
    ASSERT_TRUE(client.ok());
    client.create({.x = 100, .y = 100, .width = 200, .height = 200, .color = kGreen});
    xcb_set_selection_owner(conn, window, selection, XCB_CURRENT_TIME);
    owner->sync();
    json straight = capture();
    ASSERT_EQ(straight["ok"], true) << straight.dump().substr(0, 200);
    const Picture read = decode(straight["data"]["jpeg"]);
    EXPECT_TRUE(looksLike(read.at(400, 300), kGrey));
    EXPECT_TRUE(looksLike(read.at(200, 200), kBlack));
    EXPECT_EQ(hiddenPixels(read), 0);

    Reply<xcb_composite_get_overlay_window_reply_t> overlay(xcb_composite_get_overlay_window_reply(
        conn, xcb_composite_get_overlay_window(conn, owner->root()), nullptr));
    ASSERT_TRUE(overlay);
    owner->sync();
    EXPECT_EQ(capture(), (json{{"id", 7}, {"ok", false}, {"error", "capture_failed"}}));

    xcb_composite_release_overlay_window(conn, owner->root());
    xcb_set_selection_owner(conn, XCB_WINDOW_NONE, selection, XCB_CURRENT_TIME);
    owner->sync();
    EXPECT_EQ(capture()["ok"], true);
}

}  // namespace composited_test
