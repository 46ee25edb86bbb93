// SPDX-License-Identifier: Apache-2.0
#include "peerlet/gnome/shell_content.h"

#include <unordered_map>

#include "peerlet/display_id.h"

namespace peerlet::gnome {

// Builds the displays, applications, windows and JSON window list from one snapshot of the shell,
// without any calls to it. Applications are gathered in a first pass over the windows, and a
// second pass copies each owner into its window. Display ids come from the connector name, and
// monitorWithId() repeats that derivation to find a monitor again.
ShellContent contentOfShell(const std::vector<ShellWindow>& windows,
                            const std::vector<Monitor>& monitors,
                            std::optional<std::int32_t> shellPid) {
    ShellContent result;
    ShareableContent& content = result.content;
    for (const Monitor& m : monitors) {
        content.displays.push_back(
            {displayIdForName(m.connector), m.logical.width, m.logical.height,
             Rect{static_cast<double>(m.logical.x), static_cast<double>(m.logical.y),
                  static_cast<double>(m.logical.width), static_cast<double>(m.logical.height)},
             m.scale});
    }
    std::unordered_map<std::int32_t, std::size_t> appIndex;
    auto addApplication = [&](std::int32_t pid) {
        // The size before the push is the new entry's index; a process already present adds
        // nothing.
        if (appIndex.emplace(pid, content.applications.size()).second) {
            content.applications.push_back({pid, "", ""});
        }
    };
    for (const ShellWindow& w : windows) {
        if (w.pid > 0) {
            addApplication(w.pid);
        }
    }
    // Comes last, so the shell keeps its earlier place if it owns a window.
    if (shellPid) {
        addApplication(*shellPid);
    }
    for (const ShellWindow& w : windows) {
        Window window{w.id, std::nullopt};
        nlohmann::json entry = {{kWindowNumber, w.id}};
        if (w.pid > 0) {
            window.owningApplication = content.applications[appIndex.at(w.pid)];
            entry[kWindowOwnerPID] = w.pid;
        } else {
            // Widened before negating, since ids are unsigned: window 42 gets owner -42, which
            // cannot match a real process.
            entry[kWindowOwnerPID] = -static_cast<std::int64_t>(w.id);
        }
        content.windows.push_back(std::move(window));
        result.windowList.push_back(std::move(entry));
        // A focused window without a known process adds nothing.
        if (w.focused && w.pid > 0) {
            content.processesWithUnlistedWindows.push_back(w.pid);
        }
    }
    return result;
}

std::optional<Monitor> monitorWithId(const std::vector<Monitor>& monitors,
                                     std::uint32_t displayID) {
    for (const Monitor& m : monitors) {
        if (displayIdForName(m.connector) == displayID) {
            return m;
        }
    }
    return std::nullopt;
}

}  // namespace peerlet::gnome
