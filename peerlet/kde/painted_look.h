// SPDX-License-Identifier: Apache-2.0
// What a screenshot painted over, and the checks of the look right after
// it; a region cut from the painted frame. Private to peerlet/kde and its
// tests.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "peerlet/cover.h"
#include "peerlet/kde/window_report.h"
#include "peerlet/platform.h"

namespace peerlet::kde {

struct PaintedLook {
    std::string kwin;               // the KWin connection that drew the frame
    Rect outputRect;                // the output, in logical units
    double scaleX = 1, scaleY = 1;  // frame pixels per logical unit
    int frameWidth = 0, frameHeight = 0;
    std::unordered_set<std::int32_t> excludedPids;
    std::unordered_set<std::uint32_t> exceptedIds;
    std::vector<Box> area;  // what was painted black
};

// The look for a frame of `frameWidth` x `frameHeight` pixels of the output
// at `outputRect`, with the area that `windows` give to the filter's
// excluded applications but its excepted windows.
PaintedLook paintedLook(const std::string& kwin, const Rect& outputRect, int frameWidth,
                        int frameHeight, const ContentFilter& filter,
                        const std::vector<KwinWindow>& windows);

// The processes whose windows make `windows` paint another area than
// `look` did: empty when the area is the same, or when it differs and no
// window of a hidden process is left (`changed` tells the two apart).
std::vector<std::int32_t> changedHiddenProcesses(const PaintedLook& look,
                                                 const std::vector<KwinWindow>& windows,
                                                 bool& changed);

// The pixels of a frame (rows `stride` bytes apart) that show `region`
// (logical units relative to the output), its edges rounded outwards, kept
// inside the frame, copied into `into`. Throws PlatformError when nothing
// of it is inside.
struct FramePart {
    const std::uint8_t* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
};
FramePart regionOf(const FramePart& frame, const Rect& region, double scaleX, double scaleY,
                   std::vector<std::uint8_t>& into);

}  // namespace peerlet::kde
