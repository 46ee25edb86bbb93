// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/kept_windows.h"

#include <cstddef>
#include <vector>

namespace peerlet::x11 {

std::unordered_set<xcb_window_t> keptWindows(const ScreenWindows& screen,
                                             const std::unordered_set<xcb_window_t>& named) {
    std::unordered_set<xcb_window_t> kept = named;
    if (named.empty()) {
        return kept;
    }
    for (std::size_t i = 0; i < screen.tops.size() && i < screen.inside.size(); ++i) {
        const Subtree& s = screen.inside[i];
        const bool topKept = named.contains(screen.tops[i].frame);
        // The walk lists a parent before its children.
        std::vector<bool> keeps(s.windows.size(), false);
        for (std::size_t k = 0; k < s.windows.size(); ++k) {
            const Descendant& d = s.windows[k];
            const bool parentKept =
                d.parent < 0 ? topKept : keeps[static_cast<std::size_t>(d.parent)];
            const auto& parentPid =
                d.parent < 0 ? s.topLevelPid : s.windows[static_cast<std::size_t>(d.parent)].pid;
            keeps[k] = named.contains(d.window) || (parentKept && d.pid && d.pid == parentPid);
            if (keeps[k]) {
                kept.insert(d.window);
            }
        }
    }
    return kept;
}

}  // namespace peerlet::x11
