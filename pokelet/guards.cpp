// SPDX-License-Identifier: Apache-2.0
#include "pokelet/guards.h"

#include <cmath>
#include <limits>
#include <optional>

#include "pokelet/helper_error.h"
#include "pokelet/readers.h"

namespace pokelet {

namespace {

constexpr std::size_t kMaxPassThroughWindowIds = 16;
constexpr std::uint64_t kMaxWindowId = 4294967295u;
constexpr const char* kUserActivityName = "Quorvane Desktop remote action";

// The whole part of `value` when it lies in [low, high]; nothing otherwise,
// so that an out-of-range number is never converted.
std::optional<std::int64_t> wholePartWithin(double value, double low, double high) {
    double whole = std::trunc(value);
    if (!(whole >= low && whole <= high)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(whole);
}

bool isWindowId(const Json& element) {
    // Integer kind as parsed: written without a fraction or an exponent.
    if (!element.is_number_integer()) {
        return false;
    }
    if (element.is_number_unsigned()) {
        std::uint64_t id = element.get<std::uint64_t>();
        return id >= 1 && id <= kMaxWindowId;
    }
    std::int64_t id = element.get<std::int64_t>();
    return id >= 1 && static_cast<std::uint64_t>(id) <= kMaxWindowId;
}

}  // namespace

RequestSource requireInput(InputPlatform& platform) {
    if (!platform.preflightPostEventAccess()) {
        throw HelperError("permission_missing:accessibility");
    }
    std::optional<EventSource> source = platform.createEventSource();
    if (!source) {
        throw HelperError("event_source_unavailable");
    }
    return RequestSource(platform, *source);
}

std::vector<std::uint32_t> passThroughWindowIds(const Json& request) {
    const Json* value = member(request, "passThroughWindowIds");
    std::vector<std::uint32_t> ids;
    if (value == nullptr) {
        return ids;
    }
    if (!value->is_array() || value->size() > kMaxPassThroughWindowIds) {
        throw HelperError("input_guard_unavailable");
    }
    for (const Json& element : *value) {
        if (!isWindowId(element)) {
            throw HelperError("input_guard_unavailable");
        }
        ids.push_back(static_cast<std::uint32_t>(element.get<std::uint64_t>()));
    }
    return ids;
}

void requireRemoteTarget(InputPlatform& platform, const Json& request) {
    if (!isTrue(member(request, "remote"))) {
        return;
    }
    passThroughWindowIds(request);
    if (!isTrue(member(request, "b2OwnerDirect")) && platform.isSecureEventInputEnabled()) {
        throw HelperError("secure_input");
    }
    std::optional<double> owner = anyNumber(member(request, "ownerPid"));
    // A number beyond the range of a process id names no process.
    std::optional<std::int64_t> pid =
        owner ? wholePartWithin(*owner, 1, std::numeric_limits<std::int32_t>::max()) : std::nullopt;
    if (!pid || !platform.isRunningApplication(static_cast<std::int32_t>(*pid))) {
        throw HelperError("input_guard_unavailable");
    }
}

Json permissions(InputPlatform& platform) {
    // Read in this order: screen capture, event posting, accessibility.
    bool screenRecording = platform.preflightScreenCaptureAccess();
    bool postEvents = platform.preflightPostEventAccess();
    bool accessibility = platform.isProcessTrusted();
    return Json{{"screenRecording", screenRecording},
                {"postEvents", postEvents},
                {"accessibility", accessibility}};
}

Json displayIsAsleep(const Json& request, InputPlatform& platform) {
    std::optional<double> number = anyNumber(member(request, "displayId"));
    // A number outside the range of display identifiers names no display.
    std::optional<std::int64_t> displayId =
        number ? wholePartWithin(*number, 0, static_cast<double>(kMaxWindowId)) : std::nullopt;
    if (!displayId) {
        throw HelperError("invalid_display");
    }
    return Json{{"asleep", platform.isDisplayAsleep(static_cast<std::uint32_t>(*displayId))}};
}

Json wakeDisplay(InputPlatform& platform) {
    std::optional<std::uint32_t> assertion = platform.declareUserActivity(kUserActivityName);
    if (!assertion) {
        throw HelperError("display_wake_failed");
    }
    platform.releaseAssertion(*assertion);
    return Json{{"woke", true}};
}

Json sessionLocked(InputPlatform& platform) {
    std::optional<Json> session = platform.currentSessionDictionary();
    if (!session || !session->is_object()) {
        throw HelperError("lock_state_unavailable");
    }
    const Json* locked = member(*session, kScreenIsLockedKey);
    if (locked == nullptr) {
        return Json{{"locked", false}};
    }
    std::optional<double> truth = anyNumber(locked);
    if (!truth) {
        throw HelperError("lock_state_unavailable");
    }
    return Json{{"locked", *truth != 0}};
}

Json requestPermission(const Json& request, InputPlatform& platform) {
    const Json* kind = member(request, "kind");
    if (kind == nullptr || !kind->is_string()) {
        throw HelperError("invalid_kind");
    }
    const auto& name = kind->get_ref<const std::string&>();
    if (name == "screen") {
        platform.requestScreenCaptureAccess();
    } else if (name == "events") {
        platform.promptForAccessibilityTrust();
        platform.requestPostEventAccess();
    } else {
        throw HelperError("invalid_kind");
    }
    return permissions(platform);
}

}  // namespace pokelet
