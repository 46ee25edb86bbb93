// SPDX-License-Identifier: Apache-2.0
// One baseline JPEG made of horizontal bands that are encoded independently
// (at MCU-row boundaries, one restart interval per band, standard Huffman
// tables) and stitched together with renumbered restart markers. The result
// is the JPEG a single encoder writes with that restart interval. Bands are
// shared out between the calling thread and one persistent worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "peerlet/platform.h"

namespace peerlet {

// Pixels B, G, R, X (or B, G, R where `bytesPerPixel` is 3), rows `stride`
// bytes apart; not owned.
struct PixelView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    int bytesPerPixel = 4;
};

// What the maker of some pixels knows of them: they are frame `frame` of
// their source (0: unnumbered), and when `since` is set, every row of the
// pixels read outside `rows` is that row of frame `*since`. With `tracked`,
// the maker means to tell the same of its next frame relative to this one.
struct FrameChanges {
    std::uint64_t frame = 0;
    std::optional<std::uint64_t> since;
    std::span<const RowSpan> rows;
    bool tracked = false;
};

// Rows of 4:2:0 MCUs per band for an image, so that a picture of a few
// rows is one band and a screen is cut into enough bands for two threads
// to share evenly. Every band but the last is this many MCU rows high.
int mcuRowsPerBand(int width, int height);

class BandedJpegEncoder {
  public:
    // `parallel`: a worker thread takes bands alongside the caller.
    explicit BandedJpegEncoder(bool parallel);
    ~BandedJpegEncoder();
    BandedJpegEncoder(const BandedJpegEncoder&) = delete;
    BandedJpegEncoder& operator=(const BandedJpegEncoder&) = delete;

    // One 4:2:0 JPEG of `pixels` at `quality` (1..100), `rowsPerBand` MCU
    // rows per band (one band when it covers the image: no restart markers).
    // The bytes stay valid until the next call. Empty when encoding failed.
    //
    // With a `source` (what the pixels show, such as a display), the pixels
    // of every band are kept, and when the previous call had the same
    // source, size, quality and bands, a band whose pixels are byte for byte
    // those kept is not encoded again: its entropy-coded bytes are used once
    // more. The result is the same JPEG either way. A call without a source,
    // or one that fails, forgets what was kept.
    //
    // With `unscaled`, the image is those pixels box-filtered down to the
    // width and height of `pixels` (whose data is not read): each band is
    // scaled on the thread that encodes it, into the kept pixels, which then
    // hold the whole scaled image (see keptImage).
    //
    // With `changes` whose `since` is the frame the kept bands were made
    // from, a band that reads none of the changed rows is reused without
    // being read or compared; the others are compared as above, or encoded
    // again when that frame's pixels were not kept.
    //
    // With a source and `changes.tracked` (and a frame number), the next
    // encode is expected to be told what changed since this frame, so no
    // pixels are kept: each band is encoded straight from `pixels` (or
    // scaled into a buffer of its thread), and only its bytes stay for the
    // next encode. An encode that is not told of this frame then encodes
    // every band again.
    std::span<const std::uint8_t> encode(const PixelView& pixels, int quality, int rowsPerBand,
                                         std::optional<std::uint64_t> source = std::nullopt,
                                         const PixelView* unscaled = nullptr,
                                         const FrameChanges& changes = {});

    // The pixels the latest encode with a source or with scaling kept, as
    // B, G, R, valid until the next such encode.
    PixelView keptImage() const;

    // How many bands the latest encode took from the one before, and how
    // many of those it did not even compare.
    int reusedBands() const;
    int bandsTakenUnread() const;
    // The next encode reuses nothing.
    void forgetBands();

    // A job is about to come: the worker wakes now and watches for it for up
    // to 10 ms, so that it is running, not being woken, when the bands are
    // shared out (waking a sleeping thread can cost a good part of an
    // encode). Nothing without a worker, or when the latest job was one band.
    void expect();

    // Makes the buffers an image of this size needs and maps their pages,
    // so that the first encode of that size costs what later ones do; all
    // but the kept pixels, which only untracked frames need.
    void prepare(int width, int height, int rowsPerBand);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace peerlet
