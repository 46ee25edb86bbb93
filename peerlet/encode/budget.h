// SPDX-License-Identifier: Apache-2.0
// Keeping a capture's JPEG within the byte budget: lower qualities first,
// then smaller images, until one fits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "peerlet/encode/banded_encoder.h"
#include "peerlet/encode/pixel_view.h"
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

// The qualities tried on every image size, highest first: the distinct values
// of q, min(q, 55), min(q, 40) and min(q, 30).
std::vector<int> candidateQualities(int quality);

// The budget loop. For each of up to eight image sizes (the image as it is,
// then each reduction of the one before), `encode(q)` is asked for the JPEG
// of the image at its current size at each candidate quality of `quality`,
// and `reduce()` to make the next size when none fits. Returns the first
// JPEG that fits into CapturePolicy::maxJPEGBytes. Throws
// CaptureFailure("capture_failed") when an encode gives no bytes or nothing
// fits; whatever `encode` or `reduce` throws goes through.
std::span<const std::uint8_t> fitWithinBudget(
    int quality, const std::function<std::span<const std::uint8_t>(int quality)>& encode,
    const std::function<void()>& reduce);

// The budget loop over a capture, with everything it needs kept from one
// call to the next: the JPEG output buffers and the reductions, which are
// never cleared before they are written. With `banded`, large images are
// encoded as bands shared with a worker thread (see banded_encoder.h).
class BudgetEncoder {
  public:
    explicit BudgetEncoder(bool banded);
    // The bytes stay valid until the next call. With a `source` (what the
    // image shows, such as a display), bands equal to those of the previous
    // call with that source, size and quality are not encoded again, as long
    // as the image fits at the requested quality and size; the JPEG is the
    // same either way. Where the image tells which rows changed since the
    // frame those bands came from, the other bands are not even compared.
    // Throws CaptureFailure("capture_failed") when the image is malformed,
    // encoding fails or nothing fits.
    EncodedView encode(const Image& image, int quality,
                       std::optional<std::uint64_t> source = std::nullopt);
    // How many bands the latest encode took from the one before.
    int reusedBands() const { return bands_.reusedBands(); }
    // How many of those the image's known changes spared a comparison.
    int bandsTakenUnread() const { return bands_.bandsTakenUnread(); }
    // The next encode reuses nothing.
    void forgetBands() { bands_.forgetBands(); }
    // An image like the latest one is about to be encoded (see
    // BandedEncoder::expect).
    void expect() { bands_.expect(); }
    // Encodes a stand-in image of this size once and maps the pages of every
    // buffer that size needs, so that the first capture is not the slowest.
    // Does nothing once an image has been encoded.
    void prepare(int width, int height);

  private:
    int rowsPerBand(int width, int height) const;
    // `from` box-filtered to width x height in `buffer`.
    PixelView scaledInto(const PixelView& from, int width, int height, PixelBuffer& buffer);

    bool banded_;
    bool encoded_ = false;  // an image has been encoded
    BandedEncoder bands_;
    PixelBuffer reductions_[2];
};

// One JPEG of `image` within the budget, made by a one-thread BudgetEncoder
// of the calling thread; the bytes are copied out.
EncodedImage encodeWithinBudget(const Image& image, int quality);

}  // namespace peerlet
