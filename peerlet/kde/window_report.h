// SPDX-License-Identifier: Apache-2.0
// The window script's report as values. Private to peerlet/kde and its
// tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peerlet/platform.h"

namespace peerlet::kde {

struct KwinWindow {
    std::string id;  // KWin's internal id (a UUID), stable while the window lives
    std::optional<std::int32_t> pid;
    std::string name;  // the resource class (Wayland app id)
    Rect frame;        // in the compositor's logical space
    Rect buffer;       // what the client draws, its own shadows included
    // Position in KWin's stacking order from the bottom; nothing where KWin
    // did not say (such a window counts as topmost).
    std::optional<std::int64_t> stack;
    bool minimized = false;
    bool popup = false;
    bool deleted = false;  // closed, still drawn while it fades
    bool shown = false;    // drawn on the current desktop and activity
    double opacity = -1;   // KWin's window opacity; -1: unknown
    bool operator==(const KwinWindow&) const = default;
};

struct KwinWindows {
    std::vector<KwinWindow> windows;
    std::optional<std::int32_t> activePid;
    // Where the pointer is, in the compositor's logical space.
    struct Point {
        double x = 0, y = 0;
    };
    std::optional<Point> cursor;
};

// Throws PlatformError when the report says the script failed or does not
// have the shape the script writes.
KwinWindows parseReport(const std::string& text);

// The 32-bit window number peerlet gives a KWin window: the FNV-1a hash of
// its internal id.
std::uint32_t windowNumber(const std::string& id);

}  // namespace peerlet::kde
