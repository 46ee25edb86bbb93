// SPDX-License-Identifier: Apache-2.0
// From sway's window tree to what the capture logic sees: applications,
// windows and the window list, and the areas of a frame to paint over.
// Private to peerlet/wayland and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "peerlet/platform.h"
#include "peerlet/x11/cover.h"
#include "wayland/sway_tree.h"

namespace peerlet::wayland {

// The window-number space of the stand-ins for a focused window's popups,
// which the tree does not list: the focused container's id with this bit set.
inline constexpr std::uint32_t kPopupsBit = 0x80000000u;

struct TreeContent {
    std::vector<Application> applications;
    std::vector<Window> windows;
    nlohmann::json windowList = nlohmann::json::array();
};

// One application per process that owns a window, in the order of its first
// window, named by its sorted app ids (X11 classes for Xwayland windows); the
// compositor, which draws the wallpaper and the bars, is an application of
// its own. A window without a known process stands in the window list as a
// process of its own (minus its id), so that its app id still decides. The
// focused window's popups and menus are not in the tree: they stand as a
// window that no application owns, which the window list gives to the
// focused window's process, so that a hidden process with the keyboard focus
// refuses the capture.
TreeContent contentOfTree(const std::vector<::wayland::sway::TreeWindow>& windows,
                          std::optional<std::int32_t> compositorPid);

// Where a frame of `output` shows a window of `excludedPids` (unless its id
// is in `exceptedIds`): the rectangles of the visible windows on the output,
// clipped by the windows drawn above them, in the frame's pixels. `scaleX` and
// `scaleY` are the frame's pixels per logical unit.
std::vector<x11::Box> hiddenBoxes(const std::vector<::wayland::sway::TreeWindow>& windows,
                                  const std::string& output, const Rect& outputRect, double scaleX,
                                  double scaleY, int frameWidth, int frameHeight,
                                  const std::unordered_set<std::int32_t>& excludedPids,
                                  const std::unordered_set<std::uint32_t>& exceptedIds);

}  // namespace peerlet::wayland
