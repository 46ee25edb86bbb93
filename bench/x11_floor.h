// SPDX-License-Identifier: Apache-2.0
// What no capture of an X11 display can avoid: one MIT-SHM grab of the whole
// display into memory kept from one capture to the next, then the floor's
// encode (floor_encoder.h).
#pragma once

#include <memory>
#include <string>

#include "bench/floor_encoder.h"
#include "peerlet/x11/frame_grabber.h"

namespace bench {

class X11Floor {
  public:
    explicit X11Floor(const std::string& display);

    // Milliseconds for a capture of the display's `width` x `height`.
    double capture(int width, int height);

  private:
    std::shared_ptr<::x11::Connection> connection_;
    peerlet::x11::FrameGrabber grabber_;
    FloorEncoder encoder_;
};

}  // namespace bench
