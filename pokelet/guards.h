// SPDX-License-Identifier: Apache-2.0
// The checks in front of every operation that posts input, and the
// operations that report on and act on the machine's state before input:
// display sleep, display wake, screen lock and permissions.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "pokelet/platform.h"

namespace pokelet {

// The event source of one posting request. It goes back to the platform
// when the request ends, whether it succeeds or fails.
class RequestSource {
  public:
    RequestSource(InputPlatform& platform, EventSource source)
        : platform_(platform), source_(source) {}
    ~RequestSource() { platform_.releaseEventSource(source_); }
    RequestSource(const RequestSource&) = delete;
    RequestSource& operator=(const RequestSource&) = delete;

    const EventSource& get() const { return source_; }

  private:
    InputPlatform& platform_;
    EventSource source_;
};

// May pokelet post events? Then a fresh event source for the request.
// Raises "permission_missing:accessibility" or "event_source_unavailable".
RequestSource requireInput(InputPlatform& platform);

// For a request marked "remote" only: a well-formed pass-through list, no
// secure text entry (unless "b2OwnerDirect"), and an "ownerPid" that is a
// running application. Raises "secure_input" or "input_guard_unavailable".
void requireRemoteTarget(InputPlatform& platform, const nlohmann::json& request);

// The request's "passThroughWindowIds": at most 16 whole numbers from 1 to
// 4294967295, empty when absent; otherwise "input_guard_unavailable".
std::vector<std::uint32_t> passThroughWindowIds(const nlohmann::json& request);

// {"screenRecording", "postEvents", "accessibility"}; never prompts.
nlohmann::json permissions(InputPlatform& platform);

// The ops "display_is_asleep", "wake_display", "session_locked",
// "permissions" and "request_permission".
nlohmann::json displayIsAsleep(const nlohmann::json& request, InputPlatform& platform);
nlohmann::json wakeDisplay(InputPlatform& platform);
nlohmann::json sessionLocked(InputPlatform& platform);
nlohmann::json requestPermission(const nlohmann::json& request, InputPlatform& platform);

}  // namespace pokelet
