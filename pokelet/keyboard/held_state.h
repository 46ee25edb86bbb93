// SPDX-License-Identifier: Apache-2.0
// What pokelet has pressed and not yet released, kept from one request to
// the next, and the conversions between modifier masks and event flags.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pokelet {

struct HeldState {
    // Non-modifier keys pressed by "key_down", with the text their key-down carried.
    std::map<std::uint16_t, std::string> heldKeys;
    // Mouse button names ("left", "right", "middle"), oldest first.
    std::vector<std::string> heldButtons;
    // Modifier keys with a flags-changed key-down posted and no key-up yet.
    std::set<std::uint16_t> heldModifiers;

    bool operator==(const HeldState&) const = default;
};

// A request's modifier mask: a whole number from 0 to 15 (3.0 passes,
// booleans do not); anything else, or absence, raises "invalid_modifiers".
int mask(const nlohmann::json* value);

// Event flags of a modifier mask; bits above 8 are ignored.
std::uint64_t maskFlags(int bits);

// The modifier mask supplied by the modifier keys held now.
int heldMask(const HeldState& held);

}  // namespace pokelet
