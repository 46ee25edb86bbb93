// SPDX-License-Identifier: Apache-2.0
#include "peerlet/encode/pixel_view.h"

namespace peerlet {

// Checks pixel layouts before they are read and provides reusable pixel buffers. viewable can
// judge only the declared shape, since a view carries no byte count; pixelsOf also holds the shape
// against the bytes the image has.
bool viewable(const PixelView& view) {
    return view.data != nullptr && view.width > 0 && view.height > 0 &&
           view.bytesPerPixel == kBytesPerPixel && view.stride >= view.width * kBytesPerPixel;
}

std::optional<PixelView> pixelsOf(const Image& image) {
    if (image.width <= 0 || image.height <= 0 || image.stride <= 0) {
        return std::nullopt;
    }
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    const auto stride = static_cast<std::size_t>(image.stride);
    const std::size_t row = width * kBytesPerPixel;
    // The last row needs only its pixels, not a full stride: 10 x 3 pixels with stride 48 need 48
    // * 2 + 40 = 136 bytes, not 144.
    if (stride < row || image.data() == nullptr ||
        image.byteCount() < stride * (height - 1) + row) {
        return std::nullopt;
    }
    return PixelView{image.data(), image.width, image.height, image.stride};
}

std::uint8_t* PixelBuffer::reserve(std::size_t bytes) {
    if (capacity_ < bytes) {
        bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        capacity_ = bytes;
    }
    return bytes_.get();
}

std::uint8_t* threadScratch(std::size_t bytes) {
    thread_local PixelBuffer buffer;
    return buffer.reserve(bytes);
}

}  // namespace peerlet
