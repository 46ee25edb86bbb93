// SPDX-License-Identifier: Apache-2.0
// What a banded encode keeps for the next encode of the same source: which
// job the band outputs were made by and from which frame, and the pixels of
// the bands (B, G, R), for the next encode to compare its bands with. The
// band outputs themselves belong to the encoder; this tells when those of
// the previous encode still hold.
#pragma once

#include <cstdint>
#include <optional>

#include "peerlet/encode/encode_job.h"
#include "peerlet/encode/pixel_view.h"

namespace peerlet {

// Whether a band, pixel rows [y, y + rows) of the job's image, reads only
// rows that its changes do not name (for a scaled image: the rows of the
// larger pixels that scaling reads for them).
bool readsNoChangedRow(const EncodeJob& job, int y, int rows);

class BandCache {
  public:
    // What one encode does with the cache.
    struct Use {
        bool keepPixels = false;    // its bands write their pixels into the kept ones
        bool compareKept = false;   // and are reused where they equal those
        bool changesKnown = false;  // bands reading no changed row are reused unread
        // Some band may be reused: the outputs keep their sizes.
        bool reuses() const { return compareKept || changesKnown; }
    };

    // Starts an encode of `job` in bands of `bandRows` pixel rows: what it
    // may take from the encode before, which it forgets until keep().
    Use begin(const EncodeJob& job, int bandRows);
    // The encode begun with `use` succeeded: its bands are kept.
    void keep(const EncodeJob& job, int bandRows, const Use& use);
    // Nothing is kept: the next encode reuses no band.
    void forget();

    // Writes pixel rows [y, y + rows) of the job's image (scaled, when it is
    // a scaling) into the kept pixels, a few rows at a time. With `compare`,
    // each few are packed apart and compared first, until one differs.
    // Whether the band is what was kept (never without `compare`); nothing
    // when scaling failed.
    std::optional<bool> keepRows(const EncodeJob& job, int y, int rows, bool compare) const;

    // The job's whole image made into the kept pixels (nothing kept for the
    // next encode), for an image encoded in one piece from its scaling.
    // Nothing when scaling failed.
    std::optional<PixelView> keepWhole(const EncodeJob& job);

    // The kept pixels, valid until the next encode that keeps any.
    PixelView keptImage() const;

  private:
    // What the kept bands were made from.
    struct Key {
        std::uint64_t source = 0;
        int width = 0;
        int height = 0;
        int quality = 0;
        int bandRows = 0;
        bool operator==(const Key&) const = default;
    };
    static Key keyOf(const EncodeJob& job, int bandRows);
    // Room in the kept pixels for the job's image.
    void reserve(const EncodeJob& job);

    std::optional<Key> kept_;
    std::uint64_t keptFrame_ = 0;  // the frame the kept bands were made from
    bool keptWithPixels_ = false;  // their pixels are in pixels_
    // The pixels of the latest encode that kept any, rows packed without
    // padding.
    PixelBuffer pixels_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace peerlet
