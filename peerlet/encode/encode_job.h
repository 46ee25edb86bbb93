// SPDX-License-Identifier: Apache-2.0
// One JPEG for the banded encoder to make: the pixels, the settings, and what
// the maker of the pixels knows of them.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "peerlet/encode/pixel_view.h"
#include "peerlet/platform.h"

namespace peerlet {

// Pixel rows of a 4:2:0 MCU, and so of the rows of MCUs bands are cut into.
inline constexpr int kMcuSize = 16;

// Rows of MCUs per band that make any image one band: a plain JPEG, without
// restart markers.
inline constexpr int kOneBand = std::numeric_limits<int>::max() / kMcuSize;

// What the maker of some pixels knows of them: they are frame `frame` of
// their source (0: unnumbered), and when `since` is set, every row of the
// pixels read outside `rows` is that row of frame `*since`. With `tracked`,
// the maker means to tell the same of its next frame relative to this one.
struct FrameChanges {
    std::uint64_t frame = 0;
    std::optional<std::uint64_t> since{};
    std::span<const RowSpan> rows{};  // ascending, not overlapping
    bool tracked = false;
};

struct EncodeJob {
    // The image: pixels B, G, R, X. With `scaledFrom`, only its width and
    // height are read.
    PixelView pixels{};

    // Larger pixels B, G, R, X that the image is these box-filtered down to
    // the width and height of `pixels`. Each band is scaled on the thread
    // that encodes it; no whole scaled copy is made but the kept pixels.
    std::optional<PixelView> scaledFrom{};

    int quality = 0;  // 1..100

    // Rows of MCUs in every band but the last (at least 1, and a restart
    // interval of one band fits its 16-bit field). One band when it covers
    // the image (kOneBand does for any).
    int rowsPerBand = kOneBand;

    // What the pixels show, such as a display. With a source, what the
    // bands were made from is kept, and the next encode with the same
    // source, size, quality and bands reuses a band that is byte for byte
    // what was kept: its entropy-coded bytes are stitched in once more. A
    // job without a source, or one that fails, leaves nothing kept.
    std::optional<std::uint64_t> source{};

    // With `changes.since` the frame the kept bands were made from, a band
    // that reads none of `changes.rows` is reused without being read or
    // compared. With a source, `changes.tracked` and a frame number, the
    // next encode is expected to be told what changed since this frame, so
    // only the bands' bytes are kept, not their pixels: an encode that is
    // not told of this frame then encodes every band again.
    FrameChanges changes{};
};

}  // namespace peerlet
