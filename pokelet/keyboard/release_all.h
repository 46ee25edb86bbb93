// SPDX-License-Identifier: Apache-2.0
// Letting go of everything pokelet holds, and of whatever the request names.
#pragma once

#include <nlohmann/json.hpp>

#include "pokelet/keyboard/held_state.h"
#include "pokelet/platform.h"

namespace pokelet {

// Releases held buttons, keys and modifier keys plus those named in
// "codes" (physical names), "keys" (key or modifier names) and "buttons",
// then empties the held state. Nothing to release: no check, no event.
void releaseAll(const nlohmann::json& request, InputPlatform& platform, HeldState& held);

}  // namespace pokelet
