// SPDX-License-Identifier: Apache-2.0
#include "peerlet/backend_support.h"

namespace peerlet {

// Turns what was read from /proc into a RunningApplication, and rejects output sizes out of range
// by throwing.
std::optional<RunningApplication> runningApplicationOf(
    std::int32_t pid, const std::optional<linux::ProcessInfo>& info) {
    if (pid <= 0 || !info) {
        return std::nullopt;
    }
    RunningApplication app;
    // A missing id, name or path does not make the whole result empty.
    app.bundleIdentifier = info->sandboxAppId;
    app.localizedName = info->command;
    app.executablePath = info->executable;
    return app;
}

// Both bounds are inclusive: 1 and 16384 pass, 0 and 16385 throw.
void requireCapturableSize(const StreamConfiguration& config) {
    if (config.width < 1 || config.height < 1 || config.width > 16384 || config.height > 16384) {
        throw PlatformError("unsupported output size");
    }
}

}  // namespace peerlet
