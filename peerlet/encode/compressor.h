// SPDX-License-Identifier: Apache-2.0
// TurboJPEG's compressor: one 4:2:0 baseline JPEG of some rows of pixels,
// written into a buffer that is never reallocated while it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "peerlet/encode/pixel_view.h"
#include "peerlet/platform.h"

namespace peerlet {

// libturbojpeg reads TJ_OPTIMIZE, TJ_PROGRESSIVE, TJ_RESTART and
// TJ_ARITHMETIC from the environment and changes what it writes. They are
// removed, so that the output is the same baseline JPEG whatever the helper
// inherits. Call before any other thread exists.
void clearEncoderEnvironment();

// A TurboJPEG output buffer that only ever grows, so that encoding never
// reallocates and pages once touched stay mapped.
class OutputBuffer {
  public:
    // Room for `bytes`; false when it cannot be had. What the buffer held
    // is lost when it grows.
    bool reserve(std::size_t bytes);
    std::uint8_t* data() const { return bytes_.get(); }
    std::size_t capacity() const { return capacity_; }

  private:
    struct Deleter {
        void operator()(unsigned char* buffer) const;
    };
    std::unique_ptr<unsigned char, Deleter> bytes_;
    std::size_t capacity_ = 0;
};

// The most bytes a JPEG of width x height can take, or nothing when that
// size cannot be encoded.
std::optional<std::size_t> jpegBound(int width, int height);

// Encodes `pixels` (4 or 3 bytes a pixel) at `quality` (1..100) into `out`,
// which is first grown to jpegBound. Uses one compressor per thread. The
// JPEG's length, 0 when encoding failed.
std::size_t compress(const PixelView& pixels, int quality, OutputBuffer& out);

// One JPEG of `image` at `quality` (1..100), 4:2:0 chroma subsampling, in one
// piece on the calling thread. Throws CaptureFailure("capture_failed") when
// the image has no well-formed pixels of its own or encoding fails.
std::vector<std::uint8_t> jpeg(const Image& image, int quality);

}  // namespace peerlet
