// SPDX-License-Identifier: Apache-2.0
// A part of an output's frame. Private to peerlet/wlroots.
#pragma once

#include "peerlet/platform.h"
#include "peerlet/wlroots/output_capture.h"

namespace peerlet::wlroots {

// The pixels of `frame` that show `region` (logical units relative to the
// output), `scaleX` x `scaleY` pixels per unit; its edges rounded outwards,
// kept inside the frame. Throws PlatformError when nothing of it is inside.
OutputFrame croppedFrame(const OutputFrame& frame, const Rect& region, double scaleX,
                         double scaleY);

}  // namespace peerlet::wlroots
