// SPDX-License-Identifier: Apache-2.0
#include "peerlet/encode/banded_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "peerlet/encode/band_stitching.h"
#include "peerlet/encode/scaling.h"

namespace peerlet {

namespace {

// A restart interval is a 16-bit count of MCUs.
constexpr long kMaxRestartInterval = 65535;
// Below this many pixels one thread is quicker than sharing.
constexpr long kBandedFromPixels = 256L * 1024;
// Enough bands that two threads, one of them perhaps late, finish together.
constexpr int kTargetBands = 16;
// About the largest answer a capture gives.
constexpr std::size_t kTypicalJpegBytes = std::size_t{640} * 1024;

int mcuColumns(int width) {
    return (width + kMcuSize - 1) / kMcuSize;
}

int mcuRows(int height) {
    return (height + kMcuSize - 1) / kMcuSize;
}

// Pixel rows per band of an image `height` rows high.
int bandRowsOf(int rowsPerBand, int height) {
    return std::min(rowsPerBand, mcuRows(height)) * kMcuSize;
}

bool encodable(const EncodeJob& job) {
    const PixelView& pixels = job.pixels;
    if (job.rowsPerBand < 1) {
        return false;
    }
    if (!job.scaledFrom) {
        return viewable(pixels);
    }
    return viewable(*job.scaledFrom) && pixels.width > 0 && pixels.height > 0 &&
           pixels.width <= std::numeric_limits<int>::max() / kBytesPerPixel &&
           pixels.bytesPerPixel == kBytesPerPixel;
}

// Rows [y, y + rows) of `pixels`.
PixelView rowsOf(const PixelView& pixels, int y, int rows) {
    return {pixels.data + static_cast<std::size_t>(y) * pixels.stride, pixels.width, rows,
            pixels.stride, pixels.bytesPerPixel};
}

}  // namespace

int mcuRowsPerBand(int width, int height) {
    const int rows = mcuRows(height);
    const long columns = mcuColumns(width);
    if (static_cast<long>(width) * height < kBandedFromPixels) {
        return std::max(rows, 1);
    }
    const long fitting = std::max(1L, kMaxRestartInterval / columns);
    const int even = (rows + kTargetBands - 1) / kTargetBands;
    return static_cast<int>(std::clamp(static_cast<long>(even), 1L, fitting));
}

BandedEncoder::BandedEncoder(bool parallel)
    : workers_(parallel, [this](int band) { runBand(band); }) {}

std::span<const std::uint8_t> BandedEncoder::encode(const EncodeJob& job) {
    reused_.store(0, std::memory_order_relaxed);
    unread_.store(0, std::memory_order_relaxed);
    if (!encodable(job)) {
        cache_.forget();
        return {};
    }
    const int bandRows = bandRowsOf(job.rowsPerBand, job.pixels.height);
    const int bands = (job.pixels.height + bandRows - 1) / bandRows;
    lastBanded_ = bands > 1;
    if (bands == 1) {
        cache_.forget();
        return encodeWhole(job);
    }
    const long interval = static_cast<long>(bandRows / kMcuSize) * mcuColumns(job.pixels.width);
    if (bands > BandWorkers::kMaxBands || interval > kMaxRestartInterval) {
        cache_.forget();
        return {};
    }
    job_ = job;
    bandRows_ = bandRows;
    bands_ = bands;
    if (bandOutputs_.size() < static_cast<std::size_t>(bands)) {
        bandOutputs_.resize(static_cast<std::size_t>(bands));
    }
    use_ = cache_.begin(job, bandRows);
    if (!use_.reuses()) {
        bandSizes_.assign(static_cast<std::size_t>(bands), 0);
    }
    failed_.store(false, std::memory_order_relaxed);
    workers_.run(bands);
    if (failed_.load(std::memory_order_relaxed)) {
        return {};
    }
    const auto bytes = stitched();
    if (job.source && !bytes.empty()) {
        cache_.keep(job, bandRows, use_);
    }
    return bytes;
}

std::span<const std::uint8_t> BandedEncoder::encodeWhole(const EncodeJob& job) {
    PixelView whole = job.pixels;
    if (job.scaledFrom) {
        const auto scaled = cache_.keepWhole(job);
        if (!scaled) {
            return {};
        }
        whole = *scaled;
    }
    const std::size_t size = compress(whole, job.quality, out_);
    return {out_.data(), size};
}

void BandedEncoder::runBand(int band) {
    switch (encodeBand(band)) {
        case BandResult::Encoded:
            break;
        case BandResult::ReusedUnread:
            unread_.fetch_add(1, std::memory_order_relaxed);
            reused_.fetch_add(1, std::memory_order_relaxed);
            break;
        case BandResult::Reused:
            reused_.fetch_add(1, std::memory_order_relaxed);
            break;
        case BandResult::Failed:
            failed_.store(true, std::memory_order_relaxed);
            break;
    }
}

// Makes the band's bytes in its output, or finds that those of the previous
// encode still hold.
BandedEncoder::BandResult BandedEncoder::encodeBand(int band) {
    const PixelView& pixels = job_.pixels;
    const int y = band * bandRows_;
    const int rows = std::min(bandRows_, pixels.height - y);
    if (use_.changesKnown && readsNoChangedRow(job_, y, rows)) {
        // Its bytes from the previous encode (and its kept pixels, when
        // there are any) are still those of this image.
        return BandResult::ReusedUnread;
    }
    PixelView from;
    if (use_.keepPixels) {
        const auto unchanged = cache_.keepRows(job_, y, rows, use_.compareKept);
        if (!unchanged) {
            return BandResult::Failed;
        }
        if (*unchanged) {
            // Its bytes from the previous encode are still in its output.
            return BandResult::Reused;
        }
        // A scaling is encoded from the kept pixels, which alone hold it.
        from = job_.scaledFrom ? rowsOf(cache_.keptImage(), y, rows) : rowsOf(pixels, y, rows);
    } else if (job_.scaledFrom) {
        // Scaled into a buffer of this thread, encoded from there.
        const int wideStride = pixels.width * kBytesPerPixel;
        std::uint8_t* wide = threadScratch(static_cast<std::size_t>(wideStride) * bandRows_);
        if (!scaleRowsInto(*job_.scaledFrom, pixels.width, pixels.height, y, rows, wide,
                           wideStride)) {
            return BandResult::Failed;
        }
        from = {wide, pixels.width, rows, wideStride};
    } else {
        from = rowsOf(pixels, y, rows);
    }
    const std::size_t size = compress(from, job_.quality, bandOutputs_[band]);
    bandSizes_[band] = size;
    return size == 0 ? BandResult::Failed : BandResult::Encoded;
}

std::span<const std::uint8_t> BandedEncoder::stitched() {
    bandJpegs_.clear();
    std::size_t bytes = 0;
    for (int band = 0; band < bands_; ++band) {
        bandJpegs_.emplace_back(bandOutputs_[band].data(), bandSizes_[band]);
        bytes += bandSizes_[band];
    }
    // The restart interval, in MCUs: one band.
    const int interval = (bandRows_ / kMcuSize) * mcuColumns(job_.pixels.width);
    if (!out_.reserve(stitchedBound(bytes))) {
        return {};
    }
    const auto size =
        stitchBands(bandJpegs_, job_.pixels.height, interval, {out_.data(), out_.capacity()});
    return size ? std::span<const std::uint8_t>(out_.data(), *size)
                : std::span<const std::uint8_t>();
}

void BandedEncoder::expect() {
    if (lastBanded_) {
        workers_.expect();
    }
}

void BandedEncoder::prepare(int width, int height, int rowsPerBand) {
    if (width <= 0 || height <= 0 || rowsPerBand < 1) {
        return;
    }
    // Buffers are sized for the worst case but filled only as far as the
    // JPEG goes: the pages mapped are those of a JPEG about the byte budget.
    // The kept pixels are left to the first encode that keeps any: frames
    // whose changes are tracked never do.
    auto touch = [](OutputBuffer& buffer, std::optional<std::size_t> size, std::size_t used) {
        if (size && buffer.reserve(*size)) {
            std::memset(buffer.data(), 0, std::min(*size, used));
        }
    };
    touch(out_, jpegBound(width, height), kTypicalJpegBytes);
    const int bandRows = bandRowsOf(rowsPerBand, height);
    const int bands = (height + bandRows - 1) / bandRows;
    if (bands > 1) {
        if (bandOutputs_.size() < static_cast<std::size_t>(bands)) {
            bandOutputs_.resize(static_cast<std::size_t>(bands));
        }
        for (int band = 0; band < bands; ++band) {
            touch(bandOutputs_[band], jpegBound(width, bandRows),
                  kTypicalJpegBytes / static_cast<std::size_t>(bands));
        }
    }
}

}  // namespace peerlet
