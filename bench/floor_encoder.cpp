// SPDX-License-Identifier: Apache-2.0
#include "bench/floor_encoder.h"

#include <libyuv/scale_argb.h>

#include <algorithm>

#include "common/base64.h"

namespace bench {

void FloorEncoder::encode(const std::uint8_t* pixels, int stride, int width, int height) {
    double scale = std::min({1.0, 1920.0 / width, 1200.0 / height});
    const int outWidth = static_cast<int>(width * scale);
    const int outHeight = static_cast<int>(height * scale);
    if (outWidth != width) {
        scaled_.resize(static_cast<std::size_t>(outWidth) * outHeight * 4);
        libyuv::ARGBScale(pixels, stride, width, height, scaled_.data(), outWidth * 4, outWidth,
                          outHeight, libyuv::kFilterBox);
        pixels = scaled_.data();
        stride = outWidth * 4;
    }
    const unsigned long bound = tjBufSize(outWidth, outHeight, TJSAMP_420);
    if (jpeg_.size() < bound) {
        jpeg_.resize(bound);
    }
    unsigned char* out = jpeg_.data();
    unsigned long size = bound;
    tjCompress2(handle_, pixels, outWidth, stride, outHeight, TJPF_BGRX, &out, &size, TJSAMP_420,
                60, TJFLAG_NOREALLOC);
    text_.resize(common::base64JsonEscapedBound(size));
    common::base64JsonEscapedInto(text_.data(), jpeg_.data(), size);
}

}  // namespace bench
