// SPDX-License-Identifier: Apache-2.0
// A part of an output's frame. Private to peerlet/wlroots.
#pragma once

#include <cstdint>
#include <vector>

#include "peerlet/platform.h"
#include "peerlet/wlroots/output_capture.h"

namespace peerlet::wlroots {

// The pixels of `frame` that show `region` (logical units relative to the
// output), `scaleX` x `scaleY` pixels per unit; its edges rounded outwards,
// kept inside the frame. They are copied into `into`, which the frame
// returned points at. Throws PlatformError when nothing of it is inside.
OutputFrame croppedFrame(const OutputFrame& frame, const Rect& region, double scaleX,
                         double scaleY, std::vector<std::uint8_t>& into);

}  // namespace peerlet::wlroots
