// SPDX-License-Identifier: Apache-2.0
// Box-filtered scaling of captured pixels: whole images, the rows of one
// band of a scaling, and the reductions the byte budget asks for.
#pragma once

#include <cstdint>

#include "peerlet/encode/pixel_view.h"
#include "peerlet/platform.h"

namespace peerlet {

// `from` box-filtered to width x height, written to `out`, rows `outStride`
// bytes apart. False when the scaler refuses.
bool scaleInto(const PixelView& from, int width, int height, std::uint8_t* out, int outStride);

// Rows [y, y + rows) of `from` box-filtered to width x height, written to
// `out` (its first row is row y). Every band reads the source rows a scaling
// of the whole image would, so bands scaled apart join without a seam.
bool scaleRowsInto(const PixelView& from, int width, int height, int y, int rows, std::uint8_t* out,
                   int outStride);

// The rows of a source of `fromHeight` rows that scaling it to `toHeight`
// rows reads for rows [first, end) of the result, with room for the filter
// reaching past the rows it weighs most.
RowSpan rowsReadByScaling(int fromHeight, int toHeight, RowSpan rows);

// Three quarters of a side length, rounded down, never below 1.
int reducedLength(int length);

// A new image of three quarters the width and height, box-filtered.
// Throws CaptureFailure("capture_failed") when the image has no well-formed
// pixels of its own or the scaling fails.
Image reduced(const Image& image);

// The image with pixels of its own: where it is a scaled view of larger
// pixels, those box-filtered into a new buffer, as the encoder scales them.
// Throws CaptureFailure("capture_failed") when the scaling fails.
Image withOwnPixels(const Image& image);

}  // namespace peerlet
