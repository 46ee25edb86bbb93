// SPDX-License-Identifier: Apache-2.0
// A Wayland client for the benchmarks, in a process of its own (the helper
// would hide the windows of its parent, the benchmark): one window that its
// compositor tiles over the focused output, showing one of two screen-like
// pictures at the output's pixel density (the second is the first rolled
// down by 40 rows, so that every band of the screen changes from one to the
// other).
#pragma once

#include <sys/types.h>

namespace bench {

class WaylandWallpaper {
  public:
    // A window of `width` x `height` points drawn at `scale` pixels per
    // point, on the compositor at WAYLAND_DISPLAY; ok() is false when none
    // answers or the window is not shown within a few seconds.
    WaylandWallpaper(int width, int height, int scale);
    ~WaylandWallpaper();
    WaylandWallpaper(const WaylandWallpaper&) = delete;
    WaylandWallpaper& operator=(const WaylandWallpaper&) = delete;

    bool ok() const { return ok_; }
    // Shows the other picture, and returns once the compositor has drawn a
    // frame with it.
    void flip();

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool ok_ = false;
};

}  // namespace bench
