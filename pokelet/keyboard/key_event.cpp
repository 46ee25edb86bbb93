// SPDX-License-Identifier: Apache-2.0
#include "pokelet/keyboard/key_event.h"

#include <optional>

#include "common/text.h"
#include "pokelet/keyboard/held_state.h"
#include "pokelet/posting.h"

namespace pokelet {

namespace {
// The value of the autorepeat field for a repeated key-down.
constexpr std::int64_t kAutorepeat = 1;
}  // namespace

void keyboardEvent(InputPlatform& platform, const EventSource& source, std::uint16_t code,
                   bool down, const std::string& text, int bits, bool repeated) {
    std::optional<Event> event = platform.createKeyboardEvent(source, code, down);
    if (event) {
        event->flags = maskFlags(bits);
        event->autorepeat = repeated ? kAutorepeat : 0;
        if (!text.empty()) {
            event->unicodeText = common::toUtf16(text);
        }
    }
    post(platform, event);
}

}  // namespace pokelet
