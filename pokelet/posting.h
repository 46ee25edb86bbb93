// SPDX-License-Identifier: Apache-2.0
// Posting a synthesised event: an event the platform failed to create is
// reported as "event_create_failed".
#pragma once

#include <optional>

#include "pokelet/platform.h"

namespace pokelet {

void post(InputPlatform& platform, const std::optional<Event>& event);

}  // namespace pokelet
