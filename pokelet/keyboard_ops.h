// SPDX-License-Identifier: Apache-2.0
// The keyboard operations: "live_key_plan", "key_plan", "key_down",
// "key_up", "key" and "type".
#pragma once

#include <nlohmann/json.hpp>

#include "pokelet/keyboard/held_state.h"
#include "pokelet/platform.h"

namespace pokelet {

// Each operation takes a parsed request and returns the data for its response. The two planning
// calls receive no platform, so they post nothing. The others need the same HeldState from request
// to request, or keyUp would not find the key that keyDown recorded.
nlohmann::json liveKeyPlanOp(const nlohmann::json& request);
nlohmann::json keyPlanOp(const nlohmann::json& request);
nlohmann::json keyDown(const nlohmann::json& request, InputPlatform& platform, HeldState& held);
nlohmann::json keyUp(const nlohmann::json& request, InputPlatform& platform, HeldState& held);
nlohmann::json key(const nlohmann::json& request, InputPlatform& platform, HeldState& held);
nlohmann::json type(const nlohmann::json& request, InputPlatform& platform, HeldState& held);

}  // namespace pokelet
