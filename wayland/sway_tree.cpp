// SPDX-License-Identifier: Apache-2.0
#include "wayland/sway_tree.h"

#include <limits>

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

TreeRect rectOf(const json& node) {
    TreeRect r;
    auto it = node.find("rect");
    if (it == node.end() || !it->is_object()) {
        return r;
    }
    // Each member falls back to 0 on its own, so one missing value does not discard the others.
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

TreeWindow windowOf(const json& node, const std::string& output) {
    TreeWindow w;
    w.id = integer(node, "id").value_or(0);
    // A pid of 0, a negative one or one beyond 32 bits leaves the field empty, so a pid that is
    // set is always positive.
    if (auto pid = integer(node, "pid");
        pid && *pid > 0 && *pid <= std::numeric_limits<std::int32_t>::max()) {
        w.pid = static_cast<std::int32_t>(*pid);
    }
    w.xwayland = text(node, "shell") == "xwayland";
    w.appId = text(node, "app_id");
    // The X11 class stands in when app_id is missing, null or empty.
    if (w.appId.empty()) {
        if (auto props = node.find("window_properties");
            props != node.end() && props->is_object()) {
            w.appId = text(*props, "class");
        }
    }
    w.rect = rectOf(node);
    w.visible = flag(node, "visible");
    w.focused = flag(node, "focused");
    w.output = output;
    return w;
}

// The windows of one workspace, sorted by drawing layer. Collecting them apart lets a fullscreen
// window met early in the walk still end up last.
struct Layers {
    std::vector<TreeWindow> tiled, floating, fullscreen;
};

// Walks depth first and stops at views. `floating` is passed down and never goes back to false, so
// a view nested in the tiled nodes of a floating container still lands in the floating layer.
void collect(const json& node, const std::string& output, bool floating, Layers& layers) {
    if (!node.is_object()) {
        return;
    }
    if (isView(node)) {
        TreeWindow w = windowOf(node, output);
        // Fullscreen outranks floating: a floating view with a mode other than 0 goes only into
        // the fullscreen layer.
        if (integer(node, "fullscreen_mode").value_or(0) != 0) {
            layers.fullscreen.push_back(std::move(w));
        } else {
            (floating ? layers.floating : layers.tiled).push_back(std::move(w));
        }
        return;
    }
    for (const auto& child : children(node, "nodes")) {
        collect(child, output, floating, layers);
    }
    for (const auto& child : children(node, "floating_nodes")) {
        collect(child, output, true, layers);
    }
}

}  // namespace

// Reads the root's children as outputs and theirs as workspaces. Windows of hidden workspaces are
// included as well; their `visible` field tells them apart.
std::vector<TreeWindow> windowsOfTree(const json& tree) {
    std::vector<TreeWindow> windows;
    if (!tree.is_object()) {
        return windows;
    }
    for (const auto& output : children(tree, "nodes")) {
        if (!output.is_object()) {
            continue;
        }
        std::string name = text(output, "name");
        if (name == kScratchpadOutput) {
            continue;
        }
        for (const auto& workspace : children(output, "nodes")) {
            // Fresh for each workspace, so layers are stacked within a workspace and not across
            // the whole output.
            Layers layers;
            collect(workspace, name, false, layers);
            for (auto* layer : {&layers.tiled, &layers.floating, &layers.fullscreen}) {
                windows.insert(windows.end(), layer->begin(), layer->end());
            }
        }
    }
    return windows;
}

std::optional<std::vector<TreeWindow>> readWindows() {
    auto tree = request(MessageType::GetTree);
    // No value means that the tree could not be read, while an empty list means a tree without
    // windows.
    if (!tree || !tree->is_object()) {
        return std::nullopt;
    }
    return windowsOfTree(*tree);
}

}  // namespace wayland::sway
