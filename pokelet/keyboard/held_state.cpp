// SPDX-License-Identifier: Apache-2.0
#include "pokelet/keyboard/held_state.h"

#include <cmath>

#include "pokelet/helper_error.h"
#include "pokelet/keyboard/key_tables.h"
#include "pokelet/keyboard/physical_keys.h"

namespace pokelet {

int mask(const nlohmann::json* value) {
    if (value == nullptr || !value->is_number()) {
        throw HelperError("invalid_modifiers");
    }
    double d = value->get<double>();
    // Written this way round so that NaN fails too.
    if (!(d == std::round(d) && d >= 0 && d <= 15)) {
        throw HelperError("invalid_modifiers");
    }
    return static_cast<int>(d);
}

std::uint64_t maskFlags(int bits) {
    std::uint64_t result = 0;
    for (const ModifierRow& modifier : kModifierRows) {
        if ((bits & modifier.bit) != 0) {
            result |= modifier.eventFlag;
        }
    }
    return result;
}

int heldMask(const HeldState& held) {
    int bits = 0;
    for (std::uint16_t code : held.heldModifiers) {
        bits |= modifierBitOf(code);
    }
    return bits;
}

}  // namespace pokelet
