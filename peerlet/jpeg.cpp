// SPDX-License-Identifier: Apache-2.0
#include "peerlet/jpeg.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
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
    return stride >= row && image.data() != nullptr &&
           image.byteCount() >= stride * (height - 1) + row;
}

PixelView viewOf(const Image& image) {
    return {image.data(), image.width, image.height, image.stride};
}

// The size of a reduction, or a failure when its rows cannot be addressed.
Image reducedShape(const Image& image) {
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
    return smaller;
}

void scaleInto(const Image& image, std::uint8_t* out, const Image& shape) {
    const int status =
        libyuv::ARGBScale(image.data(), image.stride, image.width, image.height, out, shape.stride,
                          shape.width, shape.height, libyuv::kFilterBox);
    if (status != 0) {
        throw CaptureFailure("capture_failed");
    }
}

std::size_t byteCountOf(const Image& shape) {
    return static_cast<std::size_t>(shape.stride) * static_cast<std::size_t>(shape.height);
}

}  // namespace

void clearEncoderEnvironment() {
    for (const char* name : {"TJ_OPTIMIZE", "TJ_PROGRESSIVE", "TJ_RESTART", "TJ_ARITHMETIC"}) {
        ::unsetenv(name);
    }
}

std::vector<std::uint8_t> jpeg(const Image& image, int quality) {
    if (!wellFormed(image)) {
        throw CaptureFailure("capture_failed");
    }
    // One band covering the image: a plain encode, without restart markers.
    thread_local BandedJpegEncoder encoder(false);
    const auto bytes = encoder.encode(viewOf(image), quality, std::numeric_limits<int>::max() / 16);
    if (bytes.empty()) {
        throw CaptureFailure("capture_failed");
    }
    return {bytes.begin(), bytes.end()};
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
    Image smaller = reducedShape(image);
    smaller.pixels.resize(byteCountOf(smaller));
    scaleInto(image, smaller.pixels.data(), smaller);
    return smaller;
}

Image withOwnPixels(const Image& image) {
    Image own{
        image.width, image.height, image.stride, {image.data(), image.data() + image.byteCount()}};
    if (!image.scaledFrom) {
        return own;
    }
    const Image::Unscaled& from = *image.scaledFrom;
    own.stride = image.width * kBytesPerPixel;
    own.pixels.resize(byteCountOf(own));
    if (libyuv::ARGBScale(from.data, from.stride, from.width, from.height, own.pixels.data(),
                          own.stride, own.width, own.height, libyuv::kFilterBox) != 0) {
        throw CaptureFailure("capture_failed");
    }
    return own;
}

EncodedImage encodeWithinBudget(const Image& image, int quality) {
    thread_local BudgetEncoder encoder(false);
    const EncodedView view = encoder.encode(image, quality);
    return {{view.bytes.begin(), view.bytes.end()}, view.width, view.height};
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

BudgetEncoder::BudgetEncoder(bool banded) : banded_(banded), bands_(banded) {}

Image BudgetEncoder::scaleIntoScratch(const Image& image, Image shape, Scratch& scratch) {
    const std::size_t bytes = byteCountOf(shape);
    if (scratch.capacity < bytes) {
        // Not cleared: the scaler writes every byte.
        scratch.pixels = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        scratch.capacity = bytes;
    }
    scaleInto(image, scratch.pixels.get(), shape);
    shape.borrowed = scratch.pixels.get();
    shape.borrowedBytes = bytes;
    return shape;
}

void BudgetEncoder::prepare(int width, int height) {
    // After a real encode there is nothing left to ready, and a stand-in
    // would write over the bands the next capture may reuse.
    if (encoded_ || width <= 0 || height <= 0 ||
        width > std::numeric_limits<int>::max() / kBytesPerPixel) {
        return;
    }
    const int rowsPerBand =
        banded_ ? mcuRowsPerBand(width, height) : std::numeric_limits<int>::max() / 16;
    bands_.prepare(width, height, rowsPerBand);
    // A grey strip of two bands: cheap to encode, yet it runs every stage
    // once on both threads (their encoders, libjpeg's working memory, which
    // depends on the width).
    Image standIn;
    standIn.width = width;
    standIn.height = std::min(height, 2 * 16 * std::min(rowsPerBand, (height + 15) / 16));
    standIn.stride = width * kBytesPerPixel;
    standIn.pixels.assign(byteCountOf(standIn), 0x80);
    (void)bands_.encode(viewOf(standIn), 70, rowsPerBand);
}

EncodedView BudgetEncoder::encode(const Image& image, int quality,
                                  std::optional<std::uint64_t> source) {
    const std::vector<int> qualities = candidateQualities(quality);
    encoded_ = true;
    // The same pixels, borrowed: reductions replace them below.
    Image current{image.width, image.height, image.stride, {}, image.data(), image.byteCount()};
    std::optional<PixelView> unscaled;
    if (image.scaledFrom) {
        const Image::Unscaled& from = *image.scaledFrom;
        unscaled = PixelView{from.data, from.width, from.height, from.stride};
        if (image.width <= 0 || image.height <= 0 ||
            image.width > std::numeric_limits<int>::max() / kBytesPerPixel) {
            throw CaptureFailure("capture_failed");
        }
    }
    for (int pass = 1;; ++pass) {
        if (!unscaled && !wellFormed(current)) {
            throw CaptureFailure("capture_failed");
        }
        const int rowsPerBand = banded_ ? mcuRowsPerBand(current.width, current.height)
                                        : std::numeric_limits<int>::max() / 16;
        for (int q : qualities) {
            // Only the first try may reuse or keep bands: any other one
            // writes over them.
            const bool first = pass == 1 && q == qualities.front();
            FrameChanges changes;
            if (first) {
                changes.frame = image.frame;
                changes.tracked = image.nextChangesKnown;
                if (image.changes) {
                    changes.since = image.changes->since;
                    changes.rows = image.changes->rows;
                }
            }
            const auto bytes =
                unscaled
                    ? bands_.encode({nullptr, current.width, current.height, 0}, q, rowsPerBand,
                                    first ? source : std::nullopt, &*unscaled, changes)
                    : bands_.encode(viewOf(current), q, rowsPerBand, first ? source : std::nullopt,
                                    nullptr, changes);
            if (bytes.empty()) {
                throw CaptureFailure("capture_failed");
            }
            if (bytes.size() <= CapturePolicy::maxJPEGBytes) {
                return {bytes, current.width, current.height};
            }
        }
        if (pass == kMaxPasses) {
            throw CaptureFailure("capture_failed");
        }
        if (unscaled) {
            // The tries above scaled band by band; the reduction needs the
            // whole scaled image, made as the bands were.
            const Image::Unscaled& from = *image.scaledFrom;
            const Image larger{
                from.width,
                from.height,
                from.stride,
                {},
                from.data,
                static_cast<std::size_t>(from.stride) * static_cast<std::size_t>(from.height)};
            Image shape;
            shape.width = current.width;
            shape.height = current.height;
            shape.stride = current.width * kBytesPerPixel;
            current = scaleIntoScratch(larger, shape, reductions_[0]);
            unscaled.reset();
        }
        // Each reduction is made from the one before, into the other buffer.
        current = scaleIntoScratch(current, reducedShape(current), reductions_[pass % 2]);
    }
}

}  // namespace peerlet
