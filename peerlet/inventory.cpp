// SPDX-License-Identifier: Apache-2.0
#include "peerlet/inventory.h"

#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace peerlet {

namespace {

using nlohmann::json;

// A window-list number as an integer of type T, or nothing when the value is
// not a number, not whole, or out of T's range.
template <typename T>
std::optional<T> integerValue(const json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end()) {
        return std::nullopt;
    }
    const json& value = *found;
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(n);
        }
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
            n <= static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(n);
        }
        return std::nullopt;
    }
    if (value.is_number_float()) {
        const auto d = value.get<double>();
        if (d >= static_cast<double>(std::numeric_limits<T>::min()) &&
            d <= static_cast<double>(std::numeric_limits<T>::max()) &&
            d == static_cast<double>(static_cast<T>(d))) {
            return static_cast<T>(d);
        }
    }
    return std::nullopt;
}

std::optional<std::string> stringValue(const json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Windows that no listed application owns, by window number.
std::unordered_set<std::uint32_t> orphanWindowIds(const ShareableContent& content) {
    std::unordered_set<std::int32_t> applicationIds;
    for (const auto& application : content.applications) {
        applicationIds.insert(application.processID);
    }
    std::unordered_set<std::uint32_t> orphans;
    for (const auto& window : content.windows) {
        if (!window.owningApplication ||
            !applicationIds.contains(window.owningApplication->processID)) {
            orphans.insert(window.windowID);
        }
    }
    return orphans;
}

// The owners of the orphan windows, as the window server's list names them.
// A list of an unexpected shape gives no owners; unusable entries are skipped.
std::vector<ProcessRecord> orphanOwnerRecords(CapturePlatform& platform,
                                              const std::unordered_set<std::uint32_t>& orphans) {
    std::vector<ProcessRecord> owners;
    const std::optional<json> list = platform.windowList();
    if (!list || !list->is_array()) {
        return owners;
    }
    for (const auto& entry : *list) {
        if (!entry.is_object()) {
            return owners;
        }
    }
    for (const auto& entry : *list) {
        const auto number = integerValue<std::uint32_t>(entry, kWindowNumber);
        if (!number || !orphans.contains(*number)) {
            continue;
        }
        const auto ownerPID = integerValue<std::int32_t>(entry, kWindowOwnerPID);
        if (!ownerPID) {
            continue;
        }
        owners.push_back(
            record(platform, *ownerPID, std::nullopt, stringValue(entry, kWindowOwnerName)));
    }
    return owners;
}

// What a capture plan is made from. The plan is a function of these alone.
struct PlanInputs {
    std::vector<ProcessRecord> records;
    std::int32_t ownerPID = 0;
    std::int32_t selfPID = 0;
    std::optional<std::int32_t> hostPID;
    bool operator==(const PlanInputs&) const = default;
};

// The plan for `inputs`, worked out again only when they differ from the
// latest look's: both looks of a capture, and the captures of an unchanged
// desktop, mostly find the same processes.
CapturePlan planFor(PlanInputs inputs) {
    thread_local std::optional<std::pair<PlanInputs, CapturePlan>> latest;
    if (latest && latest->first == inputs) {
        return latest->second;
    }
    CapturePlan plan =
        CapturePolicy::plan(inputs.records, inputs.ownerPID, CapturePolicy::hiddenApps(),
                            inputs.selfPID, inputs.hostPID);
    latest.emplace(std::move(inputs), plan);
    return plan;
}

}  // namespace

ProcessRecord record(CapturePlatform& platform, std::int32_t pid,
                     std::optional<std::string> scBundleId, std::optional<std::string> scName) {
    ProcessRecord result;
    result.pid = pid;
    result.scBundleId = std::move(scBundleId);
    result.scName = std::move(scName);
    if (auto running = platform.runningApplication(pid)) {
        result.runningBundleId = std::move(running->bundleIdentifier);
        result.localizedName = std::move(running->localizedName);
        result.path = running->bundlePath ? std::move(running->bundlePath)
                                          : std::move(running->executablePath);
    }
    return result;
}

Inventory inventory(CapturePlatform& platform) {
    if (!platform.preflightScreenCaptureAccess()) {
        throw CaptureFailure("permission_missing:screenRecording");
    }
    Inventory result;
    result.content = platform.shareableContent();
    if (!result.content) {
        throw CaptureFailure("capture_failed");
    }
    const ShareableContent& content = *result.content;

    std::vector<ProcessRecord> records;
    records.reserve(content.applications.size());
    for (const auto& application : content.applications) {
        records.push_back(record(platform, application.processID, application.bundleIdentifier,
                                 application.applicationName));
        records.back().windowNames = application.windowNames;
    }

    const std::unordered_set<std::uint32_t> orphans = orphanWindowIds(content);
    if (!orphans.empty()) {
        result.orphanOwners = orphanOwnerRecords(platform, orphans);
    }
    records.insert(records.end(), result.orphanOwners.begin(), result.orphanOwners.end());

    result.plan = planFor({std::move(records), platform.parentProcessId(), platform.processId(),
                           platform.hostBehindParent()});
    return result;
}

}  // namespace peerlet
