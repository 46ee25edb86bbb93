// SPDX-License-Identifier: Apache-2.0
// Changes made to an X11 desktop between captures, each returning once the
// server has made it: the wallpaper painted over, and the topmost window
// moved.
#pragma once

#include <xcb/xcb.h>

#include <string>

namespace bench {

// Paints the root window, below the windows, with one of two wallpapers:
// the screen-like one the desktop shows and the same rolled down by a few
// rows, so that every band of the screen changes from one to the other.
class Repainter {
  public:
    Repainter(const std::string& display, int width, int height);
    ~Repainter() { xcb_disconnect(conn_); }
    Repainter(const Repainter&) = delete;
    Repainter& operator=(const Repainter&) = delete;

    // The whole screen, with the other wallpaper than last time.
    void whole();
    // A region, from the other wallpaper; the next whole() paints that one
    // everywhere.
    void region(int x, int y, int width, int height) { copy(1 - current_, x, y, width, height); }

  private:
    void copy(int which, int x, int y, int width, int height);

    xcb_connection_t* conn_;
    int width_, height_;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_pixmap_t pixmaps_[2] = {0, 0};
    int current_ = 0;
};

// Moves the topmost window of the screen by a pixel each time, so that the
// windows' structure changed before the next capture.
class Mover {
  public:
    explicit Mover(const std::string& display);
    ~Mover() { xcb_disconnect(conn_); }
    Mover(const Mover&) = delete;
    Mover& operator=(const Mover&) = delete;

    void nudge();

  private:
    xcb_connection_t* conn_;
    xcb_window_t window_ = 0;
    int step_ = 0;
};

}  // namespace bench
