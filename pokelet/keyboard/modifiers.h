// SPDX-License-Identifier: Apache-2.0
// Modifier keys as flags-changed events, and bringing the held modifier keys
// to the set a request wants.
#pragma once

#include <cstdint>
#include <optional>

#include "pokelet/keyboard/held_state.h"
#include "pokelet/platform.h"

namespace pokelet {

// Presses or releases one modifier key: updates `heldModifiers` first, then
// posts a flags-changed event carrying the flags of what is held afterwards.
// Raises "event_create_failed"; the held set keeps its change.
void modifierEvent(InputPlatform& platform, const EventSource& source, HeldState& held,
                   std::uint16_t code, bool down);

// Brings the held modifier keys to `bits`. `explicitKey` is the modifier key
// the request itself presses (`down`) or releases, if any; it is used instead
// of the left-hand key for its modifier. Releases come first, in ascending
// key code order, then presses in the order shift, control, option, command.
// Stops at the first event that cannot be created ("event_create_failed").
void reconcileModifiers(InputPlatform& platform, const EventSource& source, HeldState& held,
                        int bits, std::optional<std::uint16_t> explicitKey, bool down);

}  // namespace pokelet
