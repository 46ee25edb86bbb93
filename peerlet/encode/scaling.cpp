// SPDX-License-Identifier: Apache-2.0
#include "peerlet/encode/scaling.h"

#include <algorithm>
#include <cstddef>

#include <libyuv/scale_argb.h>

#include "peerlet/records.h"

namespace peerlet {

namespace {

// Scales captured pixels with libyuv's box filter, either into a buffer the caller provides or
// into a new Image that owns its bytes. The two functions that build images size their buffer as
// stride times height, computed in size_t, then hand it to scaleInto and turn its false into a
// CaptureFailure. No state is shared between calls.
std::size_t byteCountOf(const Image& image) {
    return static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height);
}

}  // namespace

bool scaleInto(const PixelView& from, int width, int height, std::uint8_t* out, int outStride) {
    return libyuv::ARGBScale(from.data, from.stride, from.width, from.height, out, outStride, width,
                             height, libyuv::kFilterBox) == 0;
}

bool scaleRowsInto(const PixelView& from, int width, int height, int y, int rows, std::uint8_t* out,
                   int outStride) {
    // libyuv places the clipped rows at their offset from the image's first
    // row; that row lies before `out`.
    std::uint8_t* imageOrigin = out - static_cast<std::ptrdiff_t>(y) * outStride;
    return libyuv::ARGBScaleClip(from.data, from.stride, from.width, from.height, imageOrigin,
                                 outStride, width, height, 0, y, width, rows,
                                 libyuv::kFilterBox) == 0;
}

RowSpan rowsReadByScaling(int fromHeight, int toHeight, RowSpan rows) {
    const long from = fromHeight;
    const long to = toHeight;
    // The margin is the source rows per result row, rounded up, plus one. Scaling 1000 rows to 750
    // gives 3, so result rows 100 to 200 need source rows 130 to 270. toHeight must not be zero.
    const long margin = (from + to - 1) / to + 1;
    return {static_cast<int>(std::max(0L, rows.first * from / to - margin)),
            static_cast<int>(std::min(from, (rows.end * from + to - 1) / to + margin))};
}

int reducedLength(int length) {
    // Widened first, because three times a large int would overflow.
    const long long scaled = 3LL * length;
    // A length of 5 gives 3, and 2 gives 1. A length of 1 stays 1, so repeated reduction stops
    // shrinking there.
    return scaled < 4 ? 1 : static_cast<int>(scaled / 4);
}

Image reduced(const Image& image) {
    const auto pixels = pixelsOf(image);
    if (!pixels) {
        throw CaptureFailure("capture_failed");
    }
    Image smaller;
    smaller.width = reducedLength(image.width);
    smaller.height = reducedLength(image.height);
    smaller.stride = smaller.width * kBytesPerPixel;
    smaller.pixels.resize(byteCountOf(smaller));
    if (!scaleInto(*pixels, smaller.width, smaller.height, smaller.pixels.data(), smaller.stride)) {
        throw CaptureFailure("capture_failed");
    }
    return smaller;
}

Image withOwnPixels(const Image& image) {
    Image own{
        image.width, image.height, image.stride, {image.data(), image.data() + image.byteCount()}};
    if (!image.scaledFrom) {
        return own;
    }
    const Image::Unscaled& from = *image.scaledFrom;
    // The new rows are packed, whatever stride the view carried.
    own.stride = image.width * kBytesPerPixel;
    own.pixels.resize(byteCountOf(own));
    if (!scaleInto({from.data, from.width, from.height, from.stride}, own.width, own.height,
                   own.pixels.data(), own.stride)) {
        throw CaptureFailure("capture_failed");
    }
    return own;
}

}  // namespace peerlet
