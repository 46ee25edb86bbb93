// SPDX-License-Identifier: Apache-2.0
// The windows of the screen as the capture covers them: each top-level in
// stacking order, hidden when its client belongs to a hidden process; inside
// the others, the windows of hidden processes (embedded ones), covered
// exactly where they show. Read while the server is grabbed. Private to
// peerlet/x11.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "peerlet/cover.h"
#include "peerlet/x11/checked_connection.h"
#include "peerlet/x11/judged_look.h"
#include "peerlet/x11/recent_cover.h"
#include "peerlet/x11/window_tree.h"

namespace peerlet::x11 {

struct HidingRule {
    std::unordered_set<std::int32_t> excludedPids;
    std::unordered_set<std::uint32_t> exceptedWindows;
    // A window manager's frame whose client has no WM_STATE yet shows the
    // client's title: it is covered whole when a hidden window is inside.
    std::optional<std::int32_t> windowManagerPid;
    // The look the rule was planned from, and the processes of the walk read
    // with the server grabbed that it did not judge as they are now: their
    // windows are hidden.
    const JudgedLook* judged = nullptr;
    std::unordered_set<std::int32_t> unjudgedPids;
};

// Whether `rule` hides a window of client `pid`: one of a process that no
// look judged as it is now, or one of an excluded process that the rule
// does not except.
bool hides(const HidingRule& rule, std::optional<std::int32_t> pid, std::uint32_t window);

struct CaptureStack {
    std::vector<StackedWindow> windows;  // bottom-most first
    std::vector<std::size_t> topLevels;  // for each window, its top-level's index in `tops`
};

// `screen` as walkScreen read it. A top-level too intricate to walk within
// the limits is covered whole when it is not known to hold no hidden window.
// A window the rule excepts keeps its own process's windows inside it.
CaptureStack stackForCapture(const Connection& connection, const ScreenWindows& screen,
                             const HidingRule& asked);

// The stack as a composed image shows it: hidden top-levels are not drawn
// there at all, so they neither show nor cover what lies beneath them.
CaptureStack drawnInComposition(const CaptureStack& stack);

// What the capture saw of hidden windows, by top-level, for RecentCover.
std::vector<HiddenSighting> sightingsOf(const std::vector<TopLevel>& tops,
                                        const CaptureStack& stack,
                                        const std::vector<HiddenPart>& parts);

}  // namespace peerlet::x11
