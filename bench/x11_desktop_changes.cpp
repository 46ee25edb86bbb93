// SPDX-License-Identifier: Apache-2.0
#include "bench/x11_desktop_changes.h"

#include <cstdint>
#include <cstdlib>

#include "bench/screen_content.h"

namespace bench {
namespace {

// Returns once the server has done everything asked on `conn` before.
void sync(xcb_connection_t* conn) {
    // The server handles one connection's requests in order, so this reply follows the work of all
    // earlier ones; waiting for it also flushes xcb's buffer.
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

}  // namespace

// Uploads both wallpapers into pixmaps on the server, so that a later repaint is one copy there
// and sends no pixels.
Repainter::Repainter(const std::string& display, int width, int height)
    : conn_(xcb_connect(display.c_str(), nullptr)), width_(width), height_(height) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    root_ = screen->root;
    const peerlet::Image wallpaper = desktop(width, height);
    gc_ = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc_, root_, 0, nullptr);
    for (int which = 0; which < 2; ++which) {
        pixmaps_[which] = xcb_generate_id(conn_);
        xcb_create_pixmap(conn_, screen->root_depth, pixmaps_[which], root_,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
        const int roll = which * 40;
        for (int y = 0; y < height; ++y) {
            // Row `y` of the second picture comes from 40 rows higher, wrapping at the top: with a
            // height of 1080, row 0 takes row 1040 and row 40 takes row 0.
            const int from = (y + height - roll) % height;
            xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmaps_[which], gc_,
                          static_cast<std::uint16_t>(width), 1, 0, static_cast<std::int16_t>(y), 0,
                          screen->root_depth, static_cast<std::uint32_t>(wallpaper.stride),
                          wallpaper.data() + static_cast<std::size_t>(from) * wallpaper.stride);
        }
    }
    // Keeps the upload out of the time of the first repaint.
    sync(conn_);
}

void Repainter::whole() {
    // current_ starts at 0, so the first call paints pixmap 1. region() leaves current_ alone,
    // which is why the next whole() paints the same picture as the region.
    current_ = 1 - current_;
    copy(current_, 0, 0, width_, height_);
}

// Source and destination share the same coordinates, so a region lines up with a whole repaint.
// The graphics context has default settings, which clip drawing on the root by its child windows.
void Repainter::copy(int which, int x, int y, int width, int height) {
    xcb_copy_area(conn_, pixmaps_[which], root_, gc_, static_cast<std::int16_t>(x),
                  static_cast<std::int16_t>(y), static_cast<std::int16_t>(x),
                  static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(height));
    sync(conn_);
}

Mover::Mover(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(conn_, xcb_query_tree(conn_, screen->root), nullptr);
    if (tree != nullptr && xcb_query_tree_children_length(tree) > 0) {
        // The tree lists children from bottom to top, so the last is the topmost. It is looked up
        // once: later restacking does not change which window moves. The id is copied out before
        // the reply that holds it is freed.
        window_ = xcb_query_tree_children(tree)[xcb_query_tree_children_length(tree) - 1];
    }
    free(tree);
}

void Mover::nudge() {
    step_ = 1 - step_;
    // Absolute positions alternating between 11 and 10; the first call puts the window at 11
    // wherever it stood.
    const std::uint32_t x = 10 + static_cast<std::uint32_t>(step_);
    xcb_configure_window(conn_, window_, XCB_CONFIG_WINDOW_X, &x);
    sync(conn_);
}

}  // namespace bench
