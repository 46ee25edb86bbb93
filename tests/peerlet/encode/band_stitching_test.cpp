// SPDX-License-Identifier: Apache-2.0
// Stitching on its own: JPEGs of an image's strips, each made apart, become
// the JPEG libjpeg writes of the whole image with a restart interval of one
// strip; anything that is not such a strip is refused, never half-copied.
#include "peerlet/encode/band_stitching.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peerlet/encode/compressor.h"
#include "tests/peerlet/encode/encode_fixtures.h"

namespace peerlet {
namespace {

using encode_test::oneThread;
using encode_test::picture;
using encode_test::viewOf;

using Bytes = std::vector<std::uint8_t>;

// JPEGs of the strips of `image`, `stripRows` pixel rows each but the last.
std::vector<Bytes> strips(const Image& image, int stripRows, int quality) {
    // Each strip is compressed as an image of its own, so every element is a complete JPEG with
    // its own headers. With 77 rows and stripRows 32 the strips have 32, 32 and 13 rows.
    std::vector<Bytes> jpegs;
    const PixelView whole = viewOf(image);
    OutputBuffer out;
    for (int y = 0; y < image.height; y += stripRows) {
        const PixelView strip{whole.data + static_cast<std::size_t>(y) * whole.stride, whole.width,
                              std::min(stripRows, image.height - y), whole.stride};
        const std::size_t size = compress(strip, quality, out);
        EXPECT_GT(size, 0u);
        // The bytes are copied out here because the next strip is compressed into the same buffer.
        jpegs.emplace_back(out.data(), out.data() + size);
    }
    return jpegs;
}

// The spans only point into `bands`, which must outlive them and stay unchanged while they are
// used.
std::vector<std::span<const std::uint8_t>> spansOf(const std::vector<Bytes>& bands) {
    return {bands.begin(), bands.end()};
}

std::size_t totalBytes(const std::vector<Bytes>& bands) {
    // The start value is a std::size_t because accumulate sums in the type of its start value; a
    // plain 0 would sum in int.
    return std::accumulate(bands.begin(), bands.end(), std::size_t{0},
                           [](std::size_t sum, const Bytes& band) { return sum + band.size(); });
}

// Stitches into a buffer of exactly `room` bytes and trims it to the size reported, or returns
// nullopt when the stitcher refuses. The caller can thus test both the bands and the space given.
std::optional<Bytes> stitched(const std::vector<Bytes>& bands, int height, int interval,
                              std::size_t room) {
    Bytes out(room);
    const auto size = stitchBands(spansOf(bands), height, interval, out);
    if (!size) {
        return std::nullopt;
    }
    out.resize(*size);
    return out;
}

TEST(BandStitchingTest, StripsEncodedApartAreTheWholeImageWithRestartMarkers) {
    struct Case {
        const char* name;
        int width, height, mcuRowsPerStrip, quality;
    };
    // In the last case ten strips need nine restart markers, RST0 to RST7 and then RST0 again. In
    // the 33x65 case four strips of 16 rows leave one row for the fifth.
    const Case cases[] = {
        {"one strip", 64, 40, 3, 70},
        {"two strips, height a multiple of the MCU", 96, 64, 2, 60},
        {"odd width, last strip short", 101, 77, 2, 55},
        {"last strip a single row", 33, 65, 1, 40},
        {"ten strips: restart numbers wrap after RST7", 48, 16 * 10, 1, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = picture(c.width, c.height, 21);
        const std::vector<Bytes> bands = strips(image, c.mcuRowsPerStrip * 16, c.quality);
        // A restart interval counts MCUs, not rows. MCUs are 16 pixels wide here and a partial one
        // at the right edge counts whole: width 101 gives 7 per row, so strips of two MCU rows
        // give an interval of 14.
        const int interval = c.mcuRowsPerStrip * ((c.width + 15) / 16);
        const std::size_t bound = stitchedBound(totalBytes(bands));
        const auto jpeg = stitched(bands, c.height, interval, bound);
        ASSERT_TRUE(jpeg.has_value());
        EXPECT_LE(jpeg->size(), bound);
        EXPECT_EQ(*jpeg, oneThread(image, c.quality, interval));
        // Exactly as long as needed is long enough; a byte less is not.
        EXPECT_EQ(stitched(bands, c.height, interval, jpeg->size()), jpeg);
        EXPECT_FALSE(stitched(bands, c.height, interval, jpeg->size() - 1).has_value());
    }
}

// Offset of the first marker `code` (0xFF code) in a JPEG.
std::size_t markerAt(const Bytes& jpeg, std::uint8_t code) {
    // A plain search for the two bytes, not a walk over segments. Writing i + 1 on the left keeps
    // an empty vector from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) {
            return i;
        }
    }
    // ADD_FAILURE marks the test failed but does not stop it, so an offset must still be returned.
    ADD_FAILURE() << "no marker " << static_cast<int>(code);
    return 0;
}

TEST(BandStitchingTest, WhatIsNotABaselineBandIsRefused) {
    const Image image = picture(64, 64, 22);
    const std::vector<Bytes> good = strips(image, 32, 60);
    // Strips of 32 rows are two MCU rows, and 64 pixels are four MCUs across, so the interval is
    // 8.
    const int interval = 2 * 4;
    // The unspoiled bands must stitch first; otherwise the refusals below would prove nothing
    // about the single thing each case changes.
    ASSERT_TRUE(stitched(good, 64, interval, stitchedBound(totalBytes(good))).has_value());
    struct Case {
        const char* name;
        std::function<void(std::vector<Bytes>&)> spoil;
        int height = 64;
        int interval = 2 * 4;
    };
    // The edits keep the band's length where they can, so only the changed byte gives them away:
    // 0xC0 to 0xC2 turns a baseline frame header into a progressive one, and 0xDA to 0xFE turns
    // the scan header into a comment. Offset 2 after a marker is the high byte of its segment
    // length, so 0xFF there claims at least 65280 bytes. 65536 is one more than a 16-bit field
    // holds.
    const Case cases[] = {
        {"no bands", [](std::vector<Bytes>& b) { b.clear(); }},
        {"a band cut short before its EOI",
         [](std::vector<Bytes>& b) { b[1].resize(b[1].size() - 1); }},
        {"a band that does not start as a JPEG", [](std::vector<Bytes>& b) { b[1][1] = 0x00; }},
        {"an empty band", [](std::vector<Bytes>& b) { b[1].clear(); }},
        {"a progressive first band",
         [](std::vector<Bytes>& b) { b[0][markerAt(b[0], 0xC0) + 1] = 0xC2; }},
        {"a band without a scan",
         [](std::vector<Bytes>& b) { b[1][markerAt(b[1], 0xDA) + 1] = 0xFE; }},
        {"a scan header longer than the band",
         [](std::vector<Bytes>& b) { b[1][markerAt(b[1], 0xDA) + 2] = 0xFF; }},
        {"no rows", [](std::vector<Bytes>&) {}, 0},
        {"more rows than a JPEG can hold", [](std::vector<Bytes>&) {}, 65536},
        {"no restart interval", [](std::vector<Bytes>&) {}, 64, 0},
        {"a restart interval over 16 bits", [](std::vector<Bytes>&) {}, 64, 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils its own copy, so no damage carries over to the next.
        std::vector<Bytes> bands = good;
        c.spoil(bands);
        // Room to spare: only the bands can make it fail.
        EXPECT_FALSE(stitched(bands, c.height, c.interval, stitchedBound(totalBytes(good)) + 4096)
                         .has_value());
    }
}

}  // namespace
}  // namespace peerlet
