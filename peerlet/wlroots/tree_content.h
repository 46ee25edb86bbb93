// SPDX-License-Identifier: Apache-2.0
// From sway's window tree to what the capture logic sees: applications,
// windows and the window list, and the areas of a frame to paint over.
// Private to peerlet/wlroots and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "peerlet/cover.h"
#include "peerlet/platform.h"
#include "wayland/sway_tree.h"

namespace peerlet::wlroots {

struct TreeContent {
    std::vector<Application> applications;
    std::vector<Window> windows;
    nlohmann::json windowList = nlohmann::json::array();
    // The process of the focused window: its popups and menus are not in
    // the tree.
    std::vector<std::int32_t> processesWithUnlistedWindows;
};

// One application per process that owns a window, in the order of its first
// window, named by its sorted app ids (X11 classes for Xwayland windows); the
// compositor, which draws the wallpaper and the bars, is an application of
// its own. A window without a known process stands in the window list as a
// process of its own (minus its id), so that its app id still decides.
TreeContent contentOfTree(const std::vector<::wayland::sway::TreeWindow>& windows,
                          std::optional<std::int32_t> compositorPid);

// Where a frame of `output` shows a window of `excludedPids` (unless its id
// is in `exceptedIds`): each window with what sway draws around it (borders,
// title bar, tab), stacked as sway draws them on that output (see
// sway_tree.h), clipped by the windows drawn above it, in the frame's pixels.
// A hidden window counts wherever it meets the output, whichever output its
// workspace is on. `scaleX` and `scaleY` are the frame's pixels per logical
// unit.
std::vector<Box> hiddenBoxes(const std::vector<::wayland::sway::TreeWindow>& windows,
                             const std::string& output, const Rect& outputRect, double scaleX,
                             double scaleY, int frameWidth, int frameHeight,
                             const std::unordered_set<std::int32_t>& excludedPids,
                             const std::unordered_set<std::uint32_t>& exceptedIds);

}  // namespace peerlet::wlroots
