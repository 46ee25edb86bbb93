// SPDX-License-Identifier: Apache-2.0
// A desktop on an X11 display drawn by a process of its own: a wallpaper of
// screen-like content on the root window and small top-level windows, which
// stay as long as the object does.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

class X11Desktop {
  public:
    // Returns once the desktop is drawn.
    X11Desktop(const std::string& display, int width, int height, int windows);
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    bool ok() const { return ok_; }

  private:
    pid_t pid_ = -1;
    int hold_[2] = {-1, -1};
    bool ok_ = false;
};

}  // namespace bench
