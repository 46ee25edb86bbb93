// SPDX-License-Identifier: Apache-2.0
// One ordinary key-down or key-up event with modifier flags, the autorepeat
// mark and, optionally, the text the key is to produce.
#pragma once

#include <cstdint>
#include <string>

#include "pokelet/platform.h"

namespace pokelet {

// Posts the event. Its flags are exactly those of `bits`, whatever is held;
// non-empty `text` is attached as UTF-16. Raises "event_create_failed"
// before anything is posted.
void keyboardEvent(InputPlatform& platform, const EventSource& source, std::uint16_t code,
                   bool down, const std::string& text = {}, int bits = 0, bool repeated = false);

}  // namespace pokelet
