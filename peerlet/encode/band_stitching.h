// SPDX-License-Identifier: Apache-2.0
// One baseline JPEG out of JPEGs of horizontal bands of an image: the frame
// header and tables of the first band, a restart interval of one band, and
// the entropy-coded data of every band in turn, restart markers between
// them. Where the bands were cut at MCU-row boundaries, each as high as the
// restart interval (but the last), from one image with the same settings,
// the result is the JPEG a single encoder writes with that restart interval.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace peerlet {

// The longest JPEG that stitchBands makes of bands of `bandBytes` bytes in
// all: the bands' own headers are dropped but the first one's, and a
// restart-interval segment is added.
std::size_t stitchedBound(std::size_t bandBytes);

// Writes the JPEG of `bands` (each a whole baseline JPEG, top band first)
// into `out`: `height` pixel rows in all, `restartInterval` MCUs (1..65535)
// per band. Its length; nothing when a band is not a JPEG with a baseline
// frame header and one scan, there are no bands, the height or the interval
// does not fit its field, or `out` is too short.
std::optional<std::size_t> stitchBands(std::span<const std::span<const std::uint8_t>> bands,
                                       int height, int restartInterval,
                                       std::span<std::uint8_t> out);

}  // namespace peerlet
