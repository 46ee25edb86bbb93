// SPDX-License-Identifier: Apache-2.0
// Pictures for the encoder's tests, and what libjpeg itself makes of them:
// the reference a banded, stitched or reused JPEG must equal byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "peerlet/encode/pixel_view.h"
#include "peerlet/platform.h"

namespace encode_test {

// A screen-like picture: flat areas, edges, and some noise, so that every
// band has both cheap and expensive blocks.
peerlet::Image picture(int width, int height, unsigned seed);

// Paints a rectangle of the image a colour it does not have there.
void repaint(peerlet::Image& image, int x0, int y0, int width, int height);

// The image's pixels (the image owns them).
peerlet::PixelView viewOf(const peerlet::Image& image);

// `image` box-filtered to width x height in one piece: what scaling band by
// band must give.
peerlet::Image boxScaled(const peerlet::Image& image, int width, int height);

// What TurboJPEG writes for a 4:2:0 image below quality 96, in one piece,
// with `restartInterval` MCUs (0: none) between restart markers.
std::vector<std::uint8_t> oneThread(const peerlet::Image& image, int quality, int restartInterval);

// The restart interval of bands `rowsPerBand` MCU rows high: 0 when one band
// covers the image.
int restartIntervalOf(int width, int height, int rowsPerBand);

// A JPEG decoded to R, G, B at the size its header gives.
struct Decoded {
    int width = 0, height = 0, subsampling = -1;
    std::vector<std::uint8_t> rgb;
};
// The test fails when the JPEG cannot be decoded.
Decoded decode(std::span<const std::uint8_t> jpeg);

// The JPEG decoded to R, G, B; the test fails when it cannot be.
std::vector<std::uint8_t> decodedRgb(std::span<const std::uint8_t> jpeg, int width, int height);

}  // namespace encode_test
