// SPDX-License-Identifier: Apache-2.0
// JPEG encoding of captured images, and the loop that keeps the result within
// the byte budget by lowering the quality and then shrinking the image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "peerlet/banded_jpeg.h"
#include "peerlet/platform.h"

namespace peerlet {

struct EncodedImage {
    std::vector<std::uint8_t> bytes;
    int width = 0;  // pixel size of the image that produced `bytes`
    int height = 0;
};

// The same, with the bytes in a buffer of the encoder that made them.
struct EncodedView {
    std::span<const std::uint8_t> bytes;
    int width = 0;
    int height = 0;
};

// libturbojpeg reads TJ_OPTIMIZE, TJ_PROGRESSIVE, TJ_RESTART and
// TJ_ARITHMETIC from the environment and changes what it writes. They are
// removed, so that the output is the same baseline JPEG whatever the helper
// inherits. Call before any other thread exists.
void clearEncoderEnvironment();

// One JPEG of `image` at `quality` (1..100), 4:2:0 chroma subsampling, in one
// piece on the calling thread. Throws CaptureFailure("capture_failed") when
// the encoder cannot be made, the image is malformed, or encoding fails.
std::vector<std::uint8_t> jpeg(const Image& image, int quality);

// The qualities tried on every image size, highest first: the distinct values
// of q, min(q, 55), min(q, 40) and min(q, 30).
std::vector<int> candidateQualities(int quality);

// Three quarters of a side length, rounded down, never below 1.
int reducedLength(int length);

// A new image of three quarters the width and height, box-filtered.
// Throws CaptureFailure("capture_failed") when the scaling fails.
Image reduced(const Image& image);

// The image with pixels of its own: where it is a scaled view of larger
// pixels, those box-filtered into a new buffer, as the encoder scales them.
// Throws CaptureFailure("capture_failed") when the scaling fails.
Image withOwnPixels(const Image& image);

using JpegEncoder = std::function<std::vector<std::uint8_t>(const Image&, int quality)>;

// Encodes at each candidate quality and returns the first JPEG that fits
// into CapturePolicy::maxJPEGBytes; when none fits, reduces the image and
// tries again, eight image sizes in all. Throws CaptureFailure("capture_failed")
// when encoding fails or nothing fits.
EncodedImage encodeWithinBudget(const Image& image, int quality);
EncodedImage encodeWithinBudget(const Image& image, int quality, const JpegEncoder& encode);

// The same loop with everything it needs kept from one call to the next:
// the JPEG output buffers and the reductions, which are never cleared before
// they are written. With `banded`, large images are encoded as bands shared
// with a worker thread (see banded_jpeg.h).
class BudgetEncoder {
  public:
    explicit BudgetEncoder(bool banded);
    // The bytes stay valid until the next call. With a `source` (what the
    // image shows, such as a display), bands equal to those of the previous
    // call with that source, size and quality are not encoded again, as long
    // as the image fits at the requested quality and size; the JPEG is the
    // same either way. Where the image tells which rows changed since the
    // frame those bands came from, the other bands are not even compared.
    EncodedView encode(const Image& image, int quality,
                       std::optional<std::uint64_t> source = std::nullopt);
    // How many bands the latest encode took from the one before.
    int reusedBands() const { return bands_.reusedBands(); }
    // How many of those the image's known changes spared a comparison.
    int bandsTakenUnread() const { return bands_.bandsTakenUnread(); }
    // The next encode reuses nothing.
    void forgetBands() { bands_.forgetBands(); }
    // An image like the latest one is about to be encoded (see
    // BandedJpegEncoder::expect).
    void expect() {
        if (banded_) {
            bands_.expect();
        }
    }
    // Encodes a stand-in image of this size once and maps the pages of every
    // buffer that size needs, so that the first capture is not the slowest.
    // Does nothing once an image has been encoded.
    void prepare(int width, int height);

  private:
    struct Scratch {
        std::unique_ptr<std::uint8_t[]> pixels;
        std::size_t capacity = 0;
    };
    // `image` box-filtered to the size of `shape` in the scratch buffer.
    Image scaleIntoScratch(const Image& image, Image shape, Scratch& scratch);

    bool banded_;
    bool encoded_ = false;  // an image has been encoded
    BandedJpegEncoder bands_;
    Scratch reductions_[2];
};

}  // namespace peerlet
