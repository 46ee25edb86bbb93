// SPDX-License-Identifier: Apache-2.0
#include "peerlet/wlroots/tree_content.h"

#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace peerlet::wlroots {

using ::wayland::sway::TreeWindow;

TreeContent contentOfTree(const std::vector<TreeWindow>& windows,
                          std::optional<std::int32_t> compositorPid) {
    TreeContent result;
    std::unordered_map<std::int32_t, std::size_t> appIndex;
    std::unordered_map<std::int32_t, std::set<std::string>> names;
    auto addApplication = [&](std::int32_t pid) {
        if (appIndex.emplace(pid, result.applications.size()).second) {
            result.applications.push_back({pid, "", ""});
        }
    };
    for (const auto& w : windows) {
        if (w.pid) {
            addApplication(*w.pid);
            if (!w.appId.empty()) {
                names[*w.pid].insert(w.appId);
            }
        }
    }
    if (compositorPid) {
        addApplication(*compositorPid);
    }
    for (auto& app : result.applications) {
        if (auto it = names.find(app.processID); it != names.end()) {
            app.windowNames.assign(it->second.begin(), it->second.end());
            app.applicationName = app.windowNames.front();
        }
    }
    for (const auto& w : windows) {
        auto number = static_cast<std::uint32_t>(w.id);
        Window window{number, std::nullopt};
        nlohmann::json entry = {{kWindowNumber, number}};
        if (w.pid) {
            window.owningApplication = result.applications[appIndex.at(*w.pid)];
            entry[kWindowOwnerPID] = *w.pid;
        } else {
            entry[kWindowOwnerPID] = -static_cast<std::int64_t>(number);
        }
        if (!w.appId.empty()) {
            entry[kWindowOwnerName] = w.appId;
        }
        result.windows.push_back(std::move(window));
        result.windowList.push_back(std::move(entry));
        if (w.focused && w.pid) {
            result.processesWithUnlistedWindows.push_back(*w.pid);
        }
    }
    return result;
}

std::vector<Box> hiddenBoxes(const std::vector<TreeWindow>& windows, const std::string& output,
                             const Rect& outputRect, double scaleX, double scaleY, int frameWidth,
                             int frameHeight, const std::unordered_set<std::int32_t>& excludedPids,
                             const std::unordered_set<std::uint32_t>& exceptedIds) {
    // Outward rounding: a window's edge pixel that is partly its own is
    // covered.
    auto toFrameX = [&](double x, bool up) {
        double v = (x - outputRect.x) * scaleX;
        return static_cast<std::int32_t>(up ? std::ceil(v) : std::floor(v));
    };
    auto toFrameY = [&](double y, bool up) {
        double v = (y - outputRect.y) * scaleY;
        return static_cast<std::int32_t>(up ? std::ceil(v) : std::floor(v));
    };
    std::vector<StackedWindow> stack;
    for (const auto& w : windows) {
        if (!w.visible || w.output != output || w.rect.width <= 0 || w.rect.height <= 0) {
            continue;
        }
        StackedWindow s;
        s.hidden = w.pid && excludedPids.contains(*w.pid) &&
                   !exceptedIds.contains(static_cast<std::uint32_t>(w.id));
        s.shape.push_back({toFrameX(w.rect.x, false), toFrameY(w.rect.y, false),
                           toFrameX(double(w.rect.x) + w.rect.width, true),
                           toFrameY(double(w.rect.y) + w.rect.height, true)});
        stack.push_back(std::move(s));
    }
    return hiddenArea(stack, Box{0, 0, frameWidth, frameHeight});
}

}  // namespace peerlet::wlroots
