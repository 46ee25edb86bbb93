// SPDX-License-Identifier: Apache-2.0
#include "bench/x11_floor.h"

#include "bench/timings.h"

namespace bench {

// Times one grab from the display's origin plus its encode; the connection is opened here, outside
// the timing, and must be declared before the grabber that uses it.
X11Floor::X11Floor(const std::string& display)
    : connection_(::x11::Connection::open(display.c_str())), grabber_(connection_) {}

double X11Floor::capture(int width, int height) {
    const auto start = Clock::now();
    const peerlet::x11::FramePixels frame = grabber_.grab(0, 0, width, height);
    encoder_.encode(frame.data, frame.stride, width, height);
    return millisSince(start);
}

}  // namespace bench
