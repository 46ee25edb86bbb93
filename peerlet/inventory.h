// SPDX-License-Identifier: Apache-2.0
// The inventory of what a screenshot could show: the content snapshot, one
// process record per application and per owner of an unattributed window,
// and the capture plan over those records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peerlet/platform.h"
#include "peerlet/policy.h"
#include "peerlet/records.h"

namespace peerlet {

struct Inventory {
    std::shared_ptr<const ShareableContent> content;
    CapturePlan plan;
    // One record per window-list entry of a window that no listed application
    // owns, in window-list order.
    std::vector<ProcessRecord> orphanOwners;
};

// A record of the process `pid` with what the operating system knows of it.
ProcessRecord record(CapturePlatform& platform, std::int32_t pid,
                     std::optional<std::string> scBundleId, std::optional<std::string> scName);

// Throws CaptureFailure("permission_missing:screenRecording") without screen
// recording permission, passes on PlatformError from the capture service, and
// throws CaptureFailure("capture_failed") when the parent process cannot own
// a capture.
Inventory inventory(CapturePlatform& platform);

}  // namespace peerlet
