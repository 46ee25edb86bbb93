// SPDX-License-Identifier: Apache-2.0
// What every capture backend answers the same way: the running application
// of a process as /proc describes it, and the image sizes a screenshot may
// ask for.
#pragma once

#include <cstdint>
#include <optional>

#include "linux/proc.h"
#include "peerlet/platform.h"

namespace peerlet {

// The application of a process: its sandbox id as the bundle id, and its
// process name, which, unlike a window's class, stays while windows open,
// close and restack. Nothing for a pid below 1 or a process /proc lacks.
std::optional<RunningApplication> runningApplicationOf(
    std::int32_t pid, const std::optional<linux::ProcessInfo>& info);

// Throws PlatformError for an image smaller than a pixel or wider or taller
// than 16384 pixels.
void requireCapturableSize(const StreamConfiguration& config);

}  // namespace peerlet
