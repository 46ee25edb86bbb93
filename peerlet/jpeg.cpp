// SPDX-License-Identifier: Apache-2.0
#include "peerlet/jpeg.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>

#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include "peerlet/policy.h"
#include "peerlet/records.h"

namespace peerlet {

namespace {

constexpr int kMaxPasses = 8;
constexpr int kBytesPerPixel = 4;

struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using CompressHandle = std::unique_ptr<void, HandleDeleter>;

struct BufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using JpegBuffer = std::unique_ptr<unsigned char, BufferDeleter>;

// One compressor per thread: making one costs more than a small encode, and a
// handle must not be shared between threads.
tjhandle compressor() {
    thread_local CompressHandle handle{tjInitCompress()};
    return handle.get();
}

// Pixels that the declared size and stride do not fit would be read past
// the end of the buffer.
bool wellFormed(const Image& image) {
    if (image.width <= 0 || image.height <= 0 || image.stride <= 0) {
        return false;
    }
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    const auto stride = static_cast<std::size_t>(image.stride);
    const std::size_t row = width * kBytesPerPixel;
    return stride >= row && image.pixels.size() >= stride * (height - 1) + row;
}

}  // namespace

std::vector<std::uint8_t> jpeg(const Image& image, int quality) {
    if (!wellFormed(image)) {
        throw CaptureFailure("capture_failed");
    }
    tjhandle handle = compressor();
    if (handle == nullptr) {
        throw CaptureFailure("capture_failed");
    }
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle, image.pixels.data(), image.width, image.stride,
                                   image.height, TJPF_BGRX, &out, &size, TJSAMP_420, quality, 0);
    JpegBuffer owned{out};
    if (status != 0 || out == nullptr || size == 0) {
        throw CaptureFailure("capture_failed");
    }
    return std::vector<std::uint8_t>(out, out + size);
}

std::vector<int> candidateQualities(int quality) {
    std::vector<int> qualities;
    for (int q : {quality, std::min(quality, 55), std::min(quality, 40), std::min(quality, 30)}) {
        if (std::find(qualities.begin(), qualities.end(), q) == qualities.end()) {
            qualities.push_back(q);
        }
    }
    return qualities;
}

int reducedLength(int length) {
    const long long scaled = 3LL * length;
    return scaled < 4 ? 1 : static_cast<int>(scaled / 4);
}

Image reduced(const Image& image) {
    if (!wellFormed(image)) {
        throw CaptureFailure("capture_failed");
    }
    Image smaller;
    smaller.width = reducedLength(image.width);
    smaller.height = reducedLength(image.height);
    if (smaller.width > std::numeric_limits<int>::max() / kBytesPerPixel) {
        throw CaptureFailure("capture_failed");
    }
    smaller.stride = smaller.width * kBytesPerPixel;
    smaller.pixels.resize(static_cast<std::size_t>(smaller.stride) *
                          static_cast<std::size_t>(smaller.height));
    const int status = libyuv::ARGBScale(image.pixels.data(), image.stride, image.width,
                                         image.height, smaller.pixels.data(), smaller.stride,
                                         smaller.width, smaller.height, libyuv::kFilterBox);
    if (status != 0) {
        throw CaptureFailure("capture_failed");
    }
    return smaller;
}

EncodedImage encodeWithinBudget(const Image& image, int quality) {
    return encodeWithinBudget(image, quality, jpeg);
}

EncodedImage encodeWithinBudget(const Image& image, int quality, const JpegEncoder& encode) {
    const std::vector<int> qualities = candidateQualities(quality);
    // The captured image is encoded as it is; only reductions are new images,
    // each made from the one before and dropped when the next replaces it.
    std::optional<Image> reduction;
    const Image* current = &image;
    for (int pass = 1;; ++pass) {
        for (int q : qualities) {
            std::vector<std::uint8_t> bytes = encode(*current, q);
            if (bytes.size() <= CapturePolicy::maxJPEGBytes) {
                return {std::move(bytes), current->width, current->height};
            }
        }
        if (pass == kMaxPasses) {
            throw CaptureFailure("capture_failed");
        }
        reduction = reduced(*current);
        current = &*reduction;
    }
}

}  // namespace peerlet
