// SPDX-License-Identifier: Apache-2.0
#include "bench/x11_desktop.h"

#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "bench/screen_content.h"

namespace bench {
namespace {

// Forks a child process that draws a wallpaper and small windows on an X11 display and keeps them
// there while the X11Desktop lives. Two pipes carry the control: the child writes one byte to
// `ready` after draw(), which ends the constructor's read, then blocks on `hold_` until the
// destructor closes the other end. The child never disconnects before that, because the X server
// destroys a client's windows when its connection closes.
void draw(const std::string& display, int width, int height, int windows) {
    xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const peerlet::Image wallpaper = desktop(width, height);
    xcb_pixmap_t pixmap = xcb_generate_id(conn);
    xcb_create_pixmap(conn, screen->root_depth, pixmap, screen->root,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    xcb_gcontext_t gc = xcb_generate_id(conn);
    xcb_create_gc(conn, gc, pixmap, 0, nullptr);
    // Bounds each request to about 200000 bytes of pixels, below the core protocol's limit of
    // 262140 bytes: a stride of 7680 gives 26 rows.
    const int rows = std::max(1, 200000 / wallpaper.stride);
    for (int y = 0; y < height; y += rows) {
        const int n = std::min(rows, height - y);
        xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(n), 0,
                      static_cast<std::int16_t>(y), 0, screen->root_depth,
                      static_cast<std::uint32_t>(n * wallpaper.stride),
                      wallpaper.data() + static_cast<std::size_t>(y) * wallpaper.stride);
    }
    xcb_change_window_attributes(conn, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    // A new background pixmap shows only where the window is repainted; zero width and height
    // clear to the far edges.
    xcb_clear_area(conn, 0, screen->root, 0, 0, 0, 0);
    for (int i = 0; i < windows; ++i) {
        xcb_window_t w = xcb_generate_id(conn);
        const std::uint32_t values[] = {0x204060u + static_cast<std::uint32_t>(i) * 0x010305u};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root,
                          static_cast<std::int16_t>((i * 47) % (width - 40)),
                          static_cast<std::int16_t>((i * 31) % (height - 30)), 40, 30, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                          values);
        xcb_map_window(conn, w);
    }
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

}  // namespace

X11Desktop::X11Desktop(const std::string& display, int width, int height, int windows) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(hold_) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        // Without this the child would hold a write end itself, and its read of `hold_` would
        // never see the end of the pipe.
        close(hold_[1]);
        draw(display, width, height, windows);
        char done = 1;
        (void)!write(ready[1], &done, 1);
        char ignored;
        (void)!read(hold_[0], &ignored, 1);  // until the bench lets go
        _exit(0);
    }
    // With the parent's copy closed, a child that dies before writing ends the read below with 0,
    // and ok_ stays false.
    close(ready[1]);
    close(hold_[0]);
    char done = 0;
    ok_ = read(ready[0], &done, 1) == 1;
    close(ready[0]);
}

X11Desktop::~X11Desktop() {
    // Must come before waitpid: the child exits only once this end is closed.
    close(hold_[1]);
    if (pid_ > 0) {
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace bench
