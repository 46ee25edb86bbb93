// SPDX-License-Identifier: Apache-2.0
#include "peerlet/encode/band_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <libyuv/convert_from_argb.h>

#include "peerlet/encode/scaling.h"

namespace peerlet {

namespace {

// Rows of a band made into kept pixels, and compared with them, at a time.
constexpr int kRowsAtOnce = 16;

}  // namespace

bool readsNoChangedRow(const EncodeJob& job, int y, int rows) {
    RowSpan read{y, y + rows};
    if (job.scaledFrom) {
        read = rowsReadByScaling(job.scaledFrom->height, job.pixels.height, read);
    }
    return std::none_of(job.changes.rows.begin(), job.changes.rows.end(),
                        [&](const RowSpan& s) { return s.first < read.end && read.first < s.end; });
}

BandCache::Key BandCache::keyOf(const EncodeJob& job, int bandRows) {
    return {job.source.value_or(0), job.pixels.width, job.pixels.height, job.quality, bandRows};
}

BandCache::Use BandCache::begin(const EncodeJob& job, int bandRows) {
    const std::optional<Key> previous = std::exchange(kept_, std::nullopt);
    const FrameChanges& changes = job.changes;
    // A frame whose successor will come with its changes keeps only its
    // bands' bytes. Otherwise scaled bands land in the kept pixels, and so
    // do the bands of a source, for the next encode to compare.
    const bool bytesOnly = job.source.has_value() && changes.tracked && changes.frame != 0;
    Use use;
    use.keepPixels = (job.source.has_value() || job.scaledFrom.has_value()) && !bytesOnly;
    const bool sameBands = job.source.has_value() && previous == keyOf(job, bandRows);
    use.compareKept = sameBands && keptWithPixels_ && use.keepPixels;
    // Bands taken unread must leave the kept pixels whole when they are kept.
    use.changesKnown = sameBands && changes.since && keptFrame_ != 0 &&
                       *changes.since == keptFrame_ && (keptWithPixels_ || !use.keepPixels);
    if (use.keepPixels) {
        reserve(job);
    }
    return use;
}

void BandCache::keep(const EncodeJob& job, int bandRows, const Use& use) {
    kept_ = keyOf(job, bandRows);
    keptFrame_ = job.changes.frame;
    keptWithPixels_ = use.keepPixels;
}

void BandCache::forget() {
    kept_.reset();
}

void BandCache::reserve(const EncodeJob& job) {
    width_ = job.pixels.width;
    height_ = job.pixels.height;
    // Not cleared: every band writes its rows before they are compared.
    pixels_.reserve(static_cast<std::size_t>(width_) * kKeptBytesPerPixel *
                    static_cast<std::size_t>(height_));
}

std::optional<PixelView> BandCache::keepWhole(const EncodeJob& job) {
    kept_.reset();
    reserve(job);
    if (!keepRows(job, 0, height_, false)) {
        return std::nullopt;
    }
    return keptImage();
}

PixelView BandCache::keptImage() const {
    return {pixels_.data(), width_, height_, width_ * kKeptBytesPerPixel, kKeptBytesPerPixel};
}

std::optional<bool> BandCache::keepRows(const EncodeJob& job, int y, int rows, bool compare) const {
    const PixelView& pixels = job.pixels;
    const int keptStride = pixels.width * kKeptBytesPerPixel;
    const int wideStride = pixels.width * kBytesPerPixel;
    std::uint8_t* keptRows = pixels_.data() + static_cast<std::size_t>(y) * keptStride;
    std::uint8_t* wide =
        threadScratch(static_cast<std::size_t>(wideStride + keptStride) * kRowsAtOnce);
    std::uint8_t* packed = wide + static_cast<std::size_t>(wideStride) * kRowsAtOnce;
    bool differs = !compare;
    for (int done = 0; done < rows; done += kRowsAtOnce) {
        const int n = std::min(kRowsAtOnce, rows - done);
        const std::uint8_t* chunk = wide;
        int chunkStride = wideStride;
        if (!job.scaledFrom) {
            chunk = pixels.data + static_cast<std::size_t>(y + done) * pixels.stride;
            chunkStride = pixels.stride;
        } else if (!scaleRowsInto(*job.scaledFrom, pixels.width, pixels.height, y + done, n, wide,
                                  wideStride)) {
            return std::nullopt;
        }
        std::uint8_t* keptChunk = keptRows + static_cast<std::size_t>(done) * keptStride;
        const auto bytes = static_cast<std::size_t>(keptStride) * static_cast<std::size_t>(n);
        if (differs) {
            libyuv::ARGBToRGB24(chunk, chunkStride, keptChunk, keptStride, pixels.width, n);
            continue;
        }
        libyuv::ARGBToRGB24(chunk, chunkStride, packed, keptStride, pixels.width, n);
        if (std::memcmp(packed, keptChunk, bytes) != 0) {
            differs = true;
            std::memcpy(keptChunk, packed, bytes);
        }
    }
    return !differs;
}

}  // namespace peerlet
