// SPDX-License-Identifier: Apache-2.0
#include "peerlet/wlroots/tree_content.h"

#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace peerlet::wlroots {

using ::wayland::sway::TreeWindow;

// Turns sway's window list into the applications, windows and window list that the capture logic
// works with, and works out which parts of a frame hidden windows take up. contentOfTree goes over
// the windows twice: first to collect the processes and their names, then to describe each window
// with its finished application. hiddenBoxes stacks the windows from the bottom up in frame pixels
// and hands the stack to hiddenArea.
TreeContent contentOfTree(const std::vector<TreeWindow>& windows,
                          std::optional<std::int32_t> compositorPid) {
    TreeContent result;
    std::unordered_map<std::int32_t, std::size_t> appIndex;
    std::unordered_map<std::int32_t, std::set<std::string>> names;
    auto addApplication = [&](std::int32_t pid) {
        // The index offered is the place the new entry is about to take. For a process already
        // known, emplace changes nothing and no second application is added.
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
    // Added after the windows' processes, so it comes last unless it owns a window itself, in
    // which case it is not repeated.
    if (compositorPid) {
        addApplication(*compositorPid);
    }
    for (auto& app : result.applications) {
        // The set is sorted and free of duplicates, so a process with the app ids "web" and "mail"
        // is named "mail". One whose windows have no app id keeps empty names.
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
            // Copied in, which is why the names are filled before this loop. The lookup cannot
            // fail, as the first loop added every pid that occurs.
            window.owningApplication = result.applications[appIndex.at(*w.pid)];
            entry[kWindowOwnerPID] = *w.pid;
        } else {
            // Window 42 gets owner -42. The number is widened to a signed type first, because
            // negating it unsigned would wrap to a large positive value.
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
    using ::wayland::sway::Layer;
    using ::wayland::sway::TreeRect;
    // Outward rounding: a window's edge pixel that is partly its own is
    // covered.
    auto toFrame = [&](const TreeRect& r) {
        // On an output at x 1920 with scale 1.5, a window at 1930 that is 101 wide runs from 15 to
        // 167, since its right edge at 166.5 is rounded up.
        return Box{
            static_cast<std::int32_t>(std::floor((r.x - outputRect.x) * scaleX)),
            static_cast<std::int32_t>(std::floor((r.y - outputRect.y) * scaleY)),
            static_cast<std::int32_t>(std::ceil((double(r.x) + r.width - outputRect.x) * scaleX)),
            static_cast<std::int32_t>(std::ceil((double(r.y) + r.height - outputRect.y) * scaleY))};
    };
    auto isHidden = [&](const TreeWindow& w) {
        // A window without a known process is never hidden here, whatever its app id.
        return w.pid && excludedPids.contains(*w.pid) &&
               !exceptedIds.contains(static_cast<std::uint32_t>(w.id));
    };
    std::vector<StackedWindow> stack;
    auto add = [&](const TreeWindow& w) {
        StackedWindow s;
        // Windows that may be seen are stacked too, because they clip the hidden ones beneath
        // them.
        s.hidden = isHidden(w);
        if (w.visible && w.rect.width > 0 && w.rect.height > 0) {
            s.shape.push_back(toFrame(w.rect));
        }
        // A tab's title shows while its window does not.
        if (w.workspaceShown && w.title.width > 0 && w.title.height > 0) {
            s.shape.push_back(toFrame(w.title));
        }
        // A window that shows neither its body nor its title takes no place in the stack.
        if (!s.shape.empty()) {
            stack.push_back(std::move(s));
        }
    };
    // This output's tiled windows, every output's floating ones in the
    // tree's order, this output's fullscreen window.
    for (Layer l : {Layer::Tiled, Layer::Floating, Layer::Fullscreen}) {
        for (const auto& w : windows) {
            // Floating windows of other outputs are let in because they can reach over onto this
            // one.
            if (w.layer == l && (w.output == output || l == Layer::Floating)) {
                add(w);
            }
        }
    }
    // What sway keeps to other outputs is not drawn here; a hidden window of
    // theirs that reaches over this one is covered on top of everything.
    for (const auto& w : windows) {
        // Floating windows are left out because the loop above has already added them.
        if (w.output != output && w.layer != Layer::Floating && isHidden(w)) {
            add(w);
        }
    }
    return hiddenArea(stack, Box{0, 0, frameWidth, frameHeight});
}

}  // namespace peerlet::wlroots
