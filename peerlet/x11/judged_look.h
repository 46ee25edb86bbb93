// SPDX-License-Identifier: Apache-2.0
// What a look at the system judged each process by: the client windows of
// each process it saw and what they stated (class, GTK application id), and
// the processes that made only frames around others' windows. A capture
// planned from that look knows a process only as the look saw it: with the
// server grabbed, a process that has appeared since, or whose windows state
// something the look did not see, was judged by nobody. Private to
// peerlet/x11.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "peerlet/x11/checked_connection.h"
#include "peerlet/x11/followed_windows.h"
#include "peerlet/x11/window_tree.h"

namespace peerlet::x11 {

// What one client window stated, as far as a process's judgement depends on it.
struct Statement {
    std::optional<std::string> wmClass;
    std::optional<std::string> gtkApplicationId;
    bool operator==(const Statement&) const = default;
};

struct JudgedLook {
    std::unordered_map<std::int32_t, std::vector<Statement>> statements;
    std::unordered_set<std::int32_t> frameMakers;
};

// The look that saw `screen` and its `clients` (the top-levels' clients and
// the windows embedded in them, properties read).
JudgedLook judgedLookOf(const ScreenWindows& screen, const std::vector<const TopLevel*>& clients);

// The processes of `screen` (a walk made with the server grabbed) that
// `judged` does not know as they are now: one it never saw, or one with a
// client window that states what none of its windows stated in the look.
// Statements not known to `followed` are read, in one round trip, only
// where needed. Throws PlatformError when the connection breaks.
std::unordered_set<std::int32_t> unjudgedProcesses(const Connection& connection,
                                                   FollowedWindows& followed,
                                                   const ScreenWindows& screen,
                                                   const JudgedLook& judged);

}  // namespace peerlet::x11
