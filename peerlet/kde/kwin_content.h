// SPDX-License-Identifier: Apache-2.0
// From KWin's window list to what the capture logic sees (applications,
// windows, the window list), and the areas of a frame to paint over.
// Private to peerlet/kde and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "peerlet/cover.h"
#include "peerlet/kde/window_report.h"
#include "peerlet/platform.h"

namespace peerlet::kde {

// How far, in logical units, KWin may draw a window's shadow beyond its
// frame and buffer: Breeze's largest shadow with its offset.
inline constexpr double kShadowMargin = 96;
// How far inside its frame a window above a hidden one may draw
// translucent pixels (rounded corners, a frame's edge).
inline constexpr double kOccluderInset = 8;

struct KwinContent {
    std::vector<Application> applications;
    std::vector<Window> windows;
    nlohmann::json windowList = nlohmann::json::array();
    // The process of the active window, and that of the window under the
    // pointer: menus, popups and tooltips of theirs may be drawn where no
    // list shows them.
    std::vector<std::int32_t> processesWithUnlistedWindows;
};

// One application per process that owns a window, in the order of its first
// window, named by its sorted resource classes; KWin itself, which draws
// the background and its own panels, is an application of its own. A
// window without a known process stands in the window list as a process of
// its own (minus its number).
KwinContent contentOfWindows(const KwinWindows& list, std::optional<std::int32_t> kwinPid);

// The area to paint over in a frame of the output at `outputRect` (logical
// units; `scaleX`, `scaleY` frame pixels per unit): every window of
// `excludedPids` but those in `exceptedIds`, drawn or not, with its buffer
// and shadow margin, clipped by the frames (less kOccluderInset) of the
// opaque windows drawn above it in KWin's stacking order. Sorted, so that
// two equal areas compare equal.
std::vector<Box> hiddenBoxes(const std::vector<KwinWindow>& windows, const Rect& outputRect,
                             double scaleX, double scaleY, int frameWidth, int frameHeight,
                             const std::unordered_set<std::int32_t>& excludedPids,
                             const std::unordered_set<std::uint32_t>& exceptedIds);

}  // namespace peerlet::kde
