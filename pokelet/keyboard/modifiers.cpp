// SPDX-License-Identifier: Apache-2.0
#include "pokelet/keyboard/modifiers.h"

#include <vector>

#include "pokelet/keyboard/key_tables.h"
#include "pokelet/posting.h"

namespace pokelet {

// Keeps the set of held modifier keys and the flags on posted events in step. reconcileModifiers
// works out a target mask, releases the held keys that fall outside it, then presses what is still
// missing. Both passes go through modifierEvent, so after each step heldMask already reflects that
// step and the next decision can rely on it.
void modifierEvent(InputPlatform& platform, const EventSource& source, HeldState& held,
                   std::uint16_t code, bool down) {
    if (down) {
        held.heldModifiers.insert(code);
    } else {
        held.heldModifiers.erase(code);
    }
    std::optional<Event> event = platform.createKeyboardEvent(source, code, down);
    if (event) {
        event->type = EventType::FlagsChanged;
        event->flags = maskFlags(heldMask(held));
    }
    post(platform, event);
}

void reconcileModifiers(InputPlatform& platform, const EventSource& source, HeldState& held,
                        int bits, std::optional<std::uint16_t> explicitKey, bool down) {
    int target = bits;
    const int explicitBit = explicitKey ? modifierBitOf(*explicitKey) : 0;

    if (explicitBit != 0) {
        if (down) {
            target |= explicitBit;
        } else {
            if (held.heldModifiers.contains(*explicitKey)) {
                modifierEvent(platform, source, held, *explicitKey, false);
            }
            // The other key of the same modifier may still supply it.
            if ((heldMask(held) & explicitBit) == 0) {
                // Without this, a request that still lists the modifier in `bits` would have the
                // last loop press its canonical key right after the release.
                target &= ~explicitBit;
            }
        }
    }

    // std::set iterates in ascending order; copy since releasing changes it.
    const std::vector<std::uint16_t> heldNow(held.heldModifiers.begin(), held.heldModifiers.end());
    for (std::uint16_t code : heldNow) {
        const int bit = modifierBitOf(code);
        // Two held keys of one wanted modifier both stay down; a code without a modifier bit
        // matches no target and is released.
        if (bit == 0 || (target & bit) == 0) {
            modifierEvent(platform, source, held, code, false);
        }
    }

    for (const auto& [bit, canonicalCode] : keyTables().canonicalModifiers) {
        if ((target & bit) == 0) {
            continue;
        }
        if (down && explicitBit == bit) {
            // The named key is pressed even if its twin is held: ShiftRight down with ShiftLeft
            // held ends with both held. A repeated down of the same key posts nothing.
            if (!held.heldModifiers.contains(*explicitKey)) {
                modifierEvent(platform, source, held, *explicitKey, true);
            }
        } else if ((heldMask(held) & bit) == 0) {
            modifierEvent(platform, source, held, canonicalCode, true);
        }
    }
}

}  // namespace pokelet
