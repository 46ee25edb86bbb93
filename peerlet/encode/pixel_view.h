// SPDX-License-Identifier: Apache-2.0
// Pixels as the encoder reads them, the pixels of a captured image, and the
// buffers the encoder keeps pixels in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "peerlet/platform.h"

namespace peerlet {

// Bytes of a pixel as captured: B, G, R, X.
inline constexpr int kBytesPerPixel = 4;
// Bytes of a pixel the encoder keeps: B, G, R (the fourth byte is never
// encoded).
inline constexpr int kKeptBytesPerPixel = 3;

// Pixels B, G, R, X (or B, G, R where `bytesPerPixel` is 3), rows `stride`
// bytes apart; not owned.
struct PixelView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    int bytesPerPixel = kBytesPerPixel;
};

// Whether the view has pixels of 4 bytes and rows that hold them.
bool viewable(const PixelView& view);

// The pixels of an image that has pixels of its own (borrowed or owned), or
// nothing when the declared size and stride do not fit them: those would be
// read past the end of the buffer.
std::optional<PixelView> pixelsOf(const Image& image);

// A buffer that only ever grows, left uninitialised: whoever asks for room
// writes every byte before reading it.
class PixelBuffer {
  public:
    // Room for `bytes`; what was in the buffer is lost when it grows.
    std::uint8_t* reserve(std::size_t bytes);
    std::uint8_t* data() const { return bytes_.get(); }

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
};

// Room for `bytes` in a buffer of the calling thread, for a band's rows on
// their way to the encoder; valid until the thread asks again.
std::uint8_t* threadScratch(std::size_t bytes);

}  // namespace peerlet
