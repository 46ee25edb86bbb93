// SPDX-License-Identifier: Apache-2.0
#include "wayland/sway_tree.h"

#include <limits>
#include <string_view>
#include <utility>

#include "wayland/sway_ipc.h"

namespace wayland::sway {

namespace {

using nlohmann::json;

// The scratchpad lives on a pseudo-output of this name.
constexpr const char* kScratchpadOutput = "__i3";

// Only whole JSON numbers count: 3.0, "3" and null all read as absent. A node that is not an
// object has no members to find, so it reads as absent too.
std::optional<std::int64_t> integer(const json& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

std::string text(const json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_boolean() && it->get<bool>();
}

// The fallback is static because a reference is returned; a local array would be gone by the time
// the caller loops over it.
const json& children(const json& node, const char* key) {
    static const json none = json::array();
    auto it = node.find(key);
    return it != node.end() && it->is_array() ? *it : none;
}

// Limits instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would give a
// negative number.
std::int32_t clamped(std::int64_t v) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

TreeRect rectOf(const json& node, const char* key = "rect") {
    TreeRect r;
    auto it = node.find(key);
    if (it == node.end() || !it->is_object()) {
        return r;
    }
    r.x = clamped(integer(*it, "x").value_or(0));
    r.y = clamped(integer(*it, "y").value_or(0));
    r.width = clamped(integer(*it, "width").value_or(0));
    r.height = clamped(integer(*it, "height").value_or(0));
    return r;
}

// A view is a container that a client draws: it names its process or its
// shell. Other containers only hold views.
bool isView(const json& node) {
    // The presence of a key is enough, even when its value is null.
    return node.contains("pid") || node.contains("shell") || node.contains("app_id");
}

// Where a node lies: its output, its layer, whether its workspace is shown,
// and the box of its parent, which its title bar is placed from.
struct Place {
    std::string output;
    bool floating = false;
    bool workspaceShown = false;
    TreeRect parentBox;
    bool parentStacked = false;
    std::size_t siblings = 1;
};

// sway's rect of a container leaves out its title bar (in a stack, the
// bars of all the stack's windows); the container's box holds them.
TreeRect boxOf(const json& node, const Place& place) {
    TreeRect box = rectOf(node);
    const std::int32_t bars =
        rectOf(node, "deco_rect").height *
        static_cast<std::int32_t>(place.parentStacked ? place.siblings : std::size_t{1});
    box.y -= bars;
    box.height += bars;
    return box;
}

TreeWindow windowOf(const json& node, const Place& place) {
    TreeWindow w;
    w.id = integer(node, "id").value_or(0);
    if (auto pid = integer(node, "pid");
        pid && *pid > 0 && *pid <= std::numeric_limits<std::int32_t>::max()) {
        w.pid = static_cast<std::int32_t>(*pid);
    }
    w.xwayland = text(node, "shell") == "xwayland";
    w.appId = text(node, "app_id");
    if (w.appId.empty()) {
        if (auto props = node.find("window_properties");
            props != node.end() && props->is_object()) {
            w.appId = text(*props, "class");
        }
    }
    w.rect = rectOf(node);
    w.visible = flag(node, "visible");
    w.focused = flag(node, "focused");
    w.output = place.output;
    w.layer = place.floating ? Layer::Floating : Layer::Tiled;
    w.workspaceShown = place.workspaceShown;
    // deco_rect lies in the parent's box (the workspace's for a floating
    // window).
    const TreeRect deco = rectOf(node, "deco_rect");
    if (deco.width > 0 && deco.height > 0) {
        w.title = {place.parentBox.x + deco.x, place.parentBox.y + deco.y, deco.width, deco.height};
    }
    return w;
}

// The windows of one workspace, sorted by drawing layer. Collecting them apart lets a fullscreen
// window met early in the walk still end up last.
struct Layers {
    std::vector<TreeWindow> tiled, floating, fullscreen;
};

void collect(const json& node, const Place& place, Layers& layers) {
    if (!node.is_object()) {
        return;
    }
    if (isView(node)) {
        TreeWindow w = windowOf(node, place);
        if (integer(node, "fullscreen_mode").value_or(0) != 0) {
            w.layer = Layer::Fullscreen;
            w.title = {};
            layers.fullscreen.push_back(std::move(w));
        } else {
            (place.floating ? layers.floating : layers.tiled).push_back(std::move(w));
        }
        return;
    }
    const std::string layout = text(node, "layout");
    for (const char* key : {"nodes", "floating_nodes"}) {
        const json& list = children(node, key);
        Place inner = place;
        inner.floating = place.floating || std::string_view(key) == "floating_nodes";
        inner.parentBox = boxOf(node, place);
        inner.parentStacked = layout == "stacked";
        inner.siblings = list.size();
        for (const auto& child : list) {
            collect(child, inner, layers);
        }
    }
}

TreeOutput outputOf(const json& node) {
    TreeOutput o;
    o.name = text(node, "name");
    o.rect = rectOf(node);
    if (auto it = node.find("scale"); it != node.end() && it->is_number()) {
        o.scale = it->get<double>();
    }
    if (auto mode = node.find("current_mode"); mode != node.end() && mode->is_object()) {
        o.modeWidth = clamped(integer(*mode, "width").value_or(0));
        o.modeHeight = clamped(integer(*mode, "height").value_or(0));
    }
    return o;
}

}  // namespace

Tree treeOf(const json& tree) {
    Tree result;
    if (!tree.is_object()) {
        return result;
    }
    for (const auto& output : children(tree, "nodes")) {
        if (!output.is_object()) {
            continue;
        }
        std::string name = text(output, "name");
        if (name == kScratchpadOutput) {
            continue;
        }
        result.outputs.push_back(outputOf(output));
        const std::string shown = text(output, "current_workspace");
        for (const auto& workspace : children(output, "nodes")) {
            Place place;
            place.output = name;
            place.workspaceShown = !shown.empty() && text(workspace, "name") == shown;
            Layers layers;
            collect(workspace, place, layers);
            for (auto* layer : {&layers.tiled, &layers.floating, &layers.fullscreen}) {
                result.windows.insert(result.windows.end(), layer->begin(), layer->end());
            }
        }
    }
    return result;
}

std::vector<TreeWindow> windowsOfTree(const json& tree) {
    return treeOf(tree).windows;
}

std::optional<Tree> readTree() {
    auto tree = request(MessageType::GetTree);
    if (!tree || !tree->is_object()) {
        return std::nullopt;
    }
    return treeOf(*tree);
}

std::optional<std::vector<TreeWindow>> readWindows() {
    auto tree = readTree();
    if (!tree) {
        return std::nullopt;
    }
    return std::move(tree->windows);
}

}  // namespace wayland::sway
