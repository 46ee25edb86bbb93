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

// When pokelet ends: lets go of everything still held, as a "release_all"
// with no names would, so that nothing stays pressed after the process is
// gone. What was held through a lost input session is gone with it. Never
// raises: a display that cannot be reached holds nothing of pokelet's.
void releaseAtExit(InputPlatform& platform, HeldState& held) noexcept;

}  // namespace pokelet
