// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/painted_look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "peerlet/kde/kwin_content.h"

namespace peerlet::kde {

PaintedLook paintedLook(const std::string& kwin, const Rect& outputRect, int frameWidth,
                        int frameHeight, const ContentFilter& filter,
                        const std::vector<KwinWindow>& windows) {
    PaintedLook look;
    look.kwin = kwin;
    look.outputRect = outputRect;
    look.scaleX = static_cast<double>(frameWidth) / outputRect.width;
    look.scaleY = static_cast<double>(frameHeight) / outputRect.height;
    look.frameWidth = frameWidth;
    look.frameHeight = frameHeight;
    for (const auto& app : filter.excludedApplications) {
        look.excludedPids.insert(app.processID);
    }
    for (const auto& w : filter.exceptingWindows) {
        look.exceptedIds.insert(w.windowID);
    }
    look.area = hiddenBoxes(windows, look.outputRect, look.scaleX, look.scaleY, frameWidth,
                            frameHeight, look.excludedPids, look.exceptedIds);
    return look;
}

std::vector<std::int32_t> changedHiddenProcesses(const PaintedLook& look,
                                                 const std::vector<KwinWindow>& windows,
                                                 bool& changed) {
    changed = hiddenBoxes(windows, look.outputRect, look.scaleX, look.scaleY, look.frameWidth,
                          look.frameHeight, look.excludedPids, look.exceptedIds) != look.area;
    std::vector<std::int32_t> processes;
    if (changed) {
        for (const auto& w : windows) {
            if (w.pid && look.excludedPids.contains(*w.pid)) {
                processes.push_back(*w.pid);
            }
        }
    }
    return processes;
}

FramePart regionOf(const FramePart& frame, const Rect& region, double scaleX, double scaleY,
                   std::vector<std::uint8_t>& into) {
    auto edge = [](double value, int high, bool up) {
        return std::clamp(static_cast<int>(up ? std::ceil(value) : std::floor(value)), 0, high);
    };
    const int x0 = edge(region.x * scaleX, frame.width, false);
    const int y0 = edge(region.y * scaleY, frame.height, false);
    const int x1 = edge((region.x + region.width) * scaleX, frame.width, true);
    const int y1 = edge((region.y + region.height) * scaleY, frame.height, true);
    if (x1 <= x0 || y1 <= y0) {
        throw PlatformError("the region lies outside the output");
    }
    FramePart part{nullptr, x1 - x0, y1 - y0, (x1 - x0) * 4};
    into.resize(static_cast<std::size_t>(part.stride) * static_cast<std::size_t>(part.height));
    for (int y = 0; y < part.height; ++y) {
        std::memcpy(into.data() + static_cast<std::size_t>(y) * part.stride,
                    frame.pixels + static_cast<std::size_t>(y0 + y) * frame.stride +
                        static_cast<std::size_t>(x0) * 4,
                    static_cast<std::size_t>(part.stride));
    }
    part.pixels = into.data();
    return part;
}

}  // namespace peerlet::kde
