// SPDX-License-Identifier: Apache-2.0
#include "peerlet/encode/budget.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "peerlet/encode/scaling.h"
#include "peerlet/policy.h"
#include "peerlet/records.h"

namespace peerlet {

namespace {

// Image sizes tried: the image and seven reductions.
constexpr int kMaxSizes = 8;

[[noreturn]] void fail() {
    throw CaptureFailure("capture_failed");
}

// The encoder's job for the first try at a captured image: its pixels (or
// those it is a scaling of) and what the platform knows of them.
EncodeJob firstJob(const Image& image, std::optional<std::uint64_t> source) {
    EncodeJob job;
    if (image.scaledFrom) {
        if (image.width <= 0 || image.height <= 0 ||
            image.width > std::numeric_limits<int>::max() / kBytesPerPixel) {
            fail();
        }
        const Image::Unscaled& from = *image.scaledFrom;
        job.pixels = {nullptr, image.width, image.height, 0};
        job.scaledFrom = PixelView{from.data, from.width, from.height, from.stride};
    } else if (const auto pixels = pixelsOf(image)) {
        job.pixels = *pixels;
    } else {
        fail();
    }
    job.source = source;
    job.changes.frame = image.frame;
    job.changes.tracked = image.nextChangesKnown;
    if (image.changes) {
        job.changes.since = image.changes->since;
        job.changes.rows = image.changes->rows;
    }
    return job;
}

}  // namespace

std::vector<int> candidateQualities(int quality) {
    std::vector<int> qualities;
    for (int q : {quality, std::min(quality, 55), std::min(quality, 40), std::min(quality, 30)}) {
        if (std::find(qualities.begin(), qualities.end(), q) == qualities.end()) {
            qualities.push_back(q);
        }
    }
    return qualities;
}

std::span<const std::uint8_t> fitWithinBudget(
    int quality, const std::function<std::span<const std::uint8_t>(int quality)>& encode,
    const std::function<void()>& reduce) {
    const std::vector<int> qualities = candidateQualities(quality);
    for (int size = 1;; ++size) {
        for (int q : qualities) {
            const std::span<const std::uint8_t> bytes = encode(q);
            if (bytes.empty()) {
                fail();
            }
            if (bytes.size() <= CapturePolicy::maxJPEGBytes) {
                return bytes;
            }
        }
        if (size == kMaxSizes) {
            fail();
        }
        reduce();
    }
}

BudgetEncoder::BudgetEncoder(bool banded) : banded_(banded), bands_(banded) {}

int BudgetEncoder::rowsPerBand(int width, int height) const {
    return banded_ ? mcuRowsPerBand(width, height) : kOneBand;
}

PixelView BudgetEncoder::scaledInto(const PixelView& from, int width, int height,
                                    PixelBuffer& buffer) {
    const int stride = width * kBytesPerPixel;
    std::uint8_t* out = buffer.reserve(static_cast<std::size_t>(stride) * height);
    if (!scaleInto(from, width, height, out, stride)) {
        fail();
    }
    return {out, width, height, stride};
}

EncodedView BudgetEncoder::encode(const Image& image, int quality,
                                  std::optional<std::uint64_t> source) {
    encoded_ = true;
    EncodeJob job = firstJob(image, source);
    int reductions = 0;
    const auto bytes = fitWithinBudget(
        quality,
        [&](int q) {
            job.quality = q;
            job.rowsPerBand = rowsPerBand(job.pixels.width, job.pixels.height);
            const auto jpeg = bands_.encode(job);
            // Only the first try may reuse or keep bands: any other one
            // writes over them.
            job.source.reset();
            job.changes = {};
            return jpeg;
        },
        [&] {
            ++reductions;
            if (job.scaledFrom) {
                // The tries above scaled band by band; the reduction needs
                // the whole scaled image, made as the bands were.
                job.pixels = scaledInto(*job.scaledFrom, job.pixels.width, job.pixels.height,
                                        reductions_[0]);
                job.scaledFrom.reset();
            }
            // Each reduction is made from the one before, into the other
            // buffer.
            job.pixels = scaledInto(job.pixels, reducedLength(job.pixels.width),
                                    reducedLength(job.pixels.height), reductions_[reductions % 2]);
        });
    return {bytes, job.pixels.width, job.pixels.height};
}

void BudgetEncoder::prepare(int width, int height) {
    // After a real encode there is nothing left to ready, and a stand-in
    // would write over the bands the next capture may reuse.
    if (encoded_ || width <= 0 || height <= 0 ||
        width > std::numeric_limits<int>::max() / kBytesPerPixel) {
        return;
    }
    const int rows = rowsPerBand(width, height);
    bands_.prepare(width, height, rows);
    // A grey strip of two bands: cheap to encode, yet it runs every stage
    // once on both threads (their encoders, libjpeg's working memory, which
    // depends on the width).
    const int stripHeight =
        std::min(height, 2 * kMcuSize * std::min(rows, (height + kMcuSize - 1) / kMcuSize));
    const int stride = width * kBytesPerPixel;
    const std::vector<std::uint8_t> grey(static_cast<std::size_t>(stride) * stripHeight, 0x80);
    EncodeJob standIn;
    standIn.pixels = {grey.data(), width, stripHeight, stride};
    standIn.quality = 70;
    standIn.rowsPerBand = rows;
    (void)bands_.encode(standIn);
}

EncodedImage encodeWithinBudget(const Image& image, int quality) {
    thread_local BudgetEncoder encoder(false);
    const EncodedView view = encoder.encode(image, quality);
    return {{view.bytes.begin(), view.bytes.end()}, view.width, view.height};
}

}  // namespace peerlet
