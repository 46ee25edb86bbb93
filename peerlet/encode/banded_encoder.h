// SPDX-License-Identifier: Apache-2.0
// One baseline JPEG made of horizontal bands that are encoded independently
// (at MCU-row boundaries, one restart interval per band, standard Huffman
// tables) and stitched together with renumbered restart markers. The result
// is the JPEG a single encoder writes with that restart interval. Bands are
// shared out between the calling thread and one persistent worker thread,
// and those of the encode before are reused where they still hold.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "peerlet/encode/band_cache.h"
#include "peerlet/encode/band_workers.h"
#include "peerlet/encode/compressor.h"
#include "peerlet/encode/encode_job.h"
#include "peerlet/encode/pixel_view.h"

namespace peerlet {

// Rows of 4:2:0 MCUs per band for an image, so that a picture of a few
// rows is one band and a screen is cut into enough bands for two threads
// to share evenly. Every band but the last is this many MCU rows high.
int mcuRowsPerBand(int width, int height);

class BandedEncoder {
  public:
    // `parallel`: a worker thread takes bands alongside the caller.
    explicit BandedEncoder(bool parallel);

    // The JPEG of `job` (see EncodeJob), 4:2:0, valid until the next call.
    // Empty when the job is malformed or encoding failed.
    std::span<const std::uint8_t> encode(const EncodeJob& job);

    // The pixels the latest encode with a source or with scaling kept, as
    // B, G, R, valid until the next such encode.
    PixelView keptImage() const { return cache_.keptImage(); }

    // How many bands the latest encode took from the one before, and how
    // many of those it did not even compare.
    int reusedBands() const { return reused_.load(std::memory_order_relaxed); }
    int bandsTakenUnread() const { return unread_.load(std::memory_order_relaxed); }
    // The next encode reuses nothing.
    void forgetBands() { cache_.forget(); }

    // A job is about to come: the worker gets going (see
    // BandWorkers::expect). Nothing when the latest job was one band: the
    // next image is most likely the size of the latest one, and the worker
    // would watch for nothing.
    void expect();

    // Makes the buffers an image of this size needs and maps their pages,
    // so that the first encode of that size costs what later ones do; all
    // but the kept pixels, which only untracked frames need.
    void prepare(int width, int height, int rowsPerBand);

  private:
    enum class BandResult { Encoded, Reused, ReusedUnread, Failed };
    std::span<const std::uint8_t> encodeWhole(const EncodeJob& job);
    void runBand(int band);
    BandResult encodeBand(int band);
    std::span<const std::uint8_t> stitched();

    // The job in bands, written by the caller before the bands are shared
    // out.
    EncodeJob job_;
    int bandRows_ = 0;  // pixel rows per band
    int bands_ = 0;
    BandCache::Use use_;
    std::vector<OutputBuffer> bandOutputs_;
    std::vector<std::size_t> bandSizes_;
    std::vector<std::span<const std::uint8_t>> bandJpegs_;
    OutputBuffer out_;
    BandCache cache_;
    std::atomic<int> reused_{0};
    std::atomic<int> unread_{0};
    std::atomic<bool> failed_{false};
    bool lastBanded_ = false;  // the latest job was shared out in bands
    BandWorkers workers_;      // last: its worker stops before what it reads goes
};

}  // namespace peerlet
