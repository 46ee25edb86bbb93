// SPDX-License-Identifier: Apache-2.0
// The part of a capture's floor that follows the grab: one box-filtered scale
// into 1920 x 1200 where the frame is larger, one single-thread TurboJPEG
// encode at quality 60 into a buffer sized once, and the base64 of the
// result. Every buffer is made once and kept.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class FloorEncoder {
  public:
    FloorEncoder() : handle_(tjInitCompress()) {}
    ~FloorEncoder() { tjDestroy(handle_); }
    FloorEncoder(const FloorEncoder&) = delete;
    FloorEncoder& operator=(const FloorEncoder&) = delete;

    // `pixels`: B, G, R, X per pixel, rows `stride` bytes apart.
    void encode(const std::uint8_t* pixels, int stride, int width, int height);

  private:
    tjhandle handle_;
    std::vector<std::uint8_t> scaled_, jpeg_;
    std::string text_;
};

}  // namespace bench
