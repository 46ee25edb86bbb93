// SPDX-License-Identifier: Apache-2.0
#include "peerlet/wlroots/frame_region.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace peerlet::wlroots {

// Cuts a rectangle out of a frame: the edges are scaled to pixels, rounded outwards and clamped,
// then the rows are copied one by one into the caller's vector without the source's row padding.
OutputFrame croppedFrame(const OutputFrame& frame, const Rect& region, double scaleX,
                         double scaleY, std::vector<std::uint8_t>& into) {
    // At a scale of 1.5, a region from 10.5 to 30.5 has its edges at 15.75 and 45.75, which become
    // 15 and 46.
    auto edge = [](double value, int high, bool up) {
        const double rounded = up ? std::ceil(value) : std::floor(value);
        return std::clamp(static_cast<int>(rounded), 0, high);
    };
    const int x0 = edge(region.x * scaleX, frame.width, false);
    const int y0 = edge(region.y * scaleY, frame.height, false);
    const int x1 = edge((region.x + region.width) * scaleX, frame.width, true);
    const int y1 = edge((region.y + region.height) * scaleY, frame.height, true);
    if (x1 <= x0 || y1 <= y0) {
        throw PlatformError("the region lies outside the output");
    }
    OutputFrame part;
    part.width = x1 - x0;
    part.height = y1 - y0;
    part.stride = part.width * 4;
    // Resizing may move the storage, so the pointer is taken afterwards, and a part cut earlier
    // into the same vector is no longer valid.
    into.resize(static_cast<std::size_t>(part.stride) * static_cast<std::size_t>(part.height));
    part.pixels = into.data();
    for (int y = 0; y < part.height; ++y) {
        std::memcpy(part.pixels + static_cast<std::size_t>(y) * part.stride,
                    frame.pixels + static_cast<std::size_t>(y0 + y) * frame.stride +
                        static_cast<std::size_t>(x0) * 4,
                    static_cast<std::size_t>(part.stride));
    }
    return part;
}

}  // namespace peerlet::wlroots
