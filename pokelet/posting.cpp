// SPDX-License-Identifier: Apache-2.0
#include "pokelet/posting.h"

#include "pokelet/helper_error.h"

namespace pokelet {

// Takes a creation result as it comes; an empty one throws and never reaches the platform.
void post(InputPlatform& platform, const std::optional<Event>& event) {
    if (!event) {
        throw HelperError("event_create_failed");
    }
    platform.post(*event);
}

}  // namespace pokelet
