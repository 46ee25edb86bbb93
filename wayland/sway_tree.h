// SPDX-License-Identifier: Apache-2.0
// The windows of sway's tree (GET_TREE), in the order the compositor draws
// them: output by output, the tiled windows of the visible workspace, then
// its floating windows in their stacking order, then a fullscreen window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wayland::sway {

struct TreeRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // global layout, logical
    bool operator==(const TreeRect&) const = default;
};

struct TreeWindow {
    std::int64_t id = 0;              // the container id, stable while it lives
    std::optional<std::int32_t> pid;  // the client process, when known
    std::string appId;                // app_id, or the X11 class of an Xwayland window
    bool xwayland = false;
    TreeRect rect;         // with the border and title bar sway draws
    bool visible = false;  // on a visible workspace and not hidden by tabs/stacks
    bool focused = false;  // has keyboard focus
    std::string output;    // the output it lies on
    bool operator==(const TreeWindow&) const = default;
};

// Every window of the tree, bottom-most first. The scratchpad's (never shown)
// are left out. Members of unexpected kinds read as absent.
std::vector<TreeWindow> windowsOfTree(const nlohmann::json& tree);

// The tree of the running sway, read over its IPC; nothing when it cannot be
// had.
std::optional<std::vector<TreeWindow>> readWindows();

}  // namespace wayland::sway
