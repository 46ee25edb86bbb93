// SPDX-License-Identifier: Apache-2.0
// The hidden-application policy: which processes a capture must leave out,
// and whether anything sensitive changed between two inventories.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "peerlet/records.h"

namespace peerlet {

struct HiddenApp {
    std::vector<std::string> bundlePrefixes;  // lower case
    std::vector<std::string> names;           // folded by normalizedName
    std::vector<std::string> pathMarkers;     // lower case, with slashes
};

struct CapturePlan {
    std::set<std::int32_t> excludedPIDs;
    std::map<std::int32_t, std::string> identities;
    bool operator==(const CapturePlan&) const = default;
};

namespace CapturePolicy {

inline constexpr std::int64_t maxWidth = 1920;
inline constexpr std::int64_t maxHeight = 1200;
inline constexpr std::size_t maxJPEGBytes = 523260;

// The rules of live captures and "plan_live_records".
const std::vector<HiddenApp>& hiddenApps();
// The rules of "plan_records".
const std::vector<HiddenApp>& legacyHiddenApps();

std::string normalizedName(std::string_view name);

// `selfPID` is the helper's own process id, which is always hidden, and so
// is `hostPID`, the host application behind a wrapper that is the owner.
bool isHidden(const ProcessRecord& record, std::int32_t ownerPID,
              const std::vector<HiddenApp>& apps, std::int32_t selfPID,
              std::optional<std::int32_t> hostPID = std::nullopt);

// Throws CaptureFailure("capture_failed") when ownerPID is below 2.
CapturePlan plan(const std::vector<ProcessRecord>& records, std::int32_t ownerPID,
                 const std::vector<HiddenApp>& apps, std::int32_t selfPID,
                 std::optional<std::int32_t> hostPID = std::nullopt);

// "sensitive_window" when the plans disagree in a way that matters.
std::optional<std::string> postCheck(const CapturePlan& before, const CapturePlan& after);

bool orphanWindowsHidden(const std::vector<ProcessRecord>& records, std::int32_t ownerPID,
                         const std::vector<HiddenApp>& apps, std::int32_t selfPID,
                         std::optional<std::int32_t> hostPID = std::nullopt);

}  // namespace CapturePolicy

}  // namespace peerlet
