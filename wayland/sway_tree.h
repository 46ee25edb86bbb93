// SPDX-License-Identifier: Apache-2.0
// The windows of sway's tree (GET_TREE), output by output and workspace by
// workspace, each workspace's tiled windows, then its floating windows in
// their stacking order, then a fullscreen window; and the outputs' layout as
// the tree gives it.
//
// sway draws on an output the tiled windows of its visible workspace, then
// the floating windows of every visible workspace (of every output, in this
// order: a floating window that reaches over another output shows there
// too), or only a fullscreen window where the workspace has one.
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

enum class Layer { Tiled, Floating, Fullscreen };

struct TreeWindow {
    std::int64_t id = 0;              // the container id, stable while it lives
    std::optional<std::int32_t> pid;  // the client process, when known
    std::string appId;                // app_id, or the X11 class of an Xwayland window
    bool xwayland = false;
    TreeRect rect;         // with the borders sway draws around it
    bool visible = false;  // on a visible workspace and not hidden by tabs/stacks
    bool focused = false;  // has keyboard focus
    std::string output;    // the output of its workspace
    Layer layer = Layer::Tiled;
    // The title bar sway draws for it, outside `rect`: a floating or tiled
    // window's bar above it, its tab, or its row of a stack (drawn while a
    // tab or a stacked window itself is not). Empty when it has none.
    TreeRect title{};
    bool workspaceShown = false;  // its workspace is the one its output shows
    bool operator==(const TreeWindow&) const = default;
};

// An output as the tree gives it.
struct TreeOutput {
    std::string name;
    TreeRect rect;  // logical
    double scale = 1;
    std::int32_t modeWidth = 0, modeHeight = 0;
    bool operator==(const TreeOutput&) const = default;
};

struct Tree {
    std::vector<TreeOutput> outputs;
    std::vector<TreeWindow> windows;
};

// Every window of the tree, bottom-most first. The scratchpad's (never shown)
// are left out. Members of unexpected kinds read as absent.
std::vector<TreeWindow> windowsOfTree(const nlohmann::json& tree);

// The outputs and the windows of the tree.
Tree treeOf(const nlohmann::json& tree);

// The tree of the running sway, read over its IPC; nothing when it cannot be
// had.
std::optional<Tree> readTree();
std::optional<std::vector<TreeWindow>> readWindows();

}  // namespace wayland::sway
