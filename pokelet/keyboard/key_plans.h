// SPDX-License-Identifier: Apache-2.0
// Turning the key members of a request into key codes, modifiers and text.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace pokelet {

struct KeyPlan {
    std::uint16_t virtualKey = 0;
    std::uint64_t flags = 0;
    bool operator==(const KeyPlan&) const = default;
};

struct LiveKeyPlan {
    std::uint16_t virtualKey = 0;
    int bits = 0;
    std::string text;
    bool operator==(const LiveKeyPlan&) const = default;
};

// A key combination: an array of 1 to 6 names (lower-cased), any number of
// modifiers and exactly one key. Anything else raises "invalid_keys".
KeyPlan keyPlan(const nlohmann::json* keys);

// A physical key ("code"), a modifier mask ("modifiers", required) and up to
// four characters of text ("text"), checked in that order. Raises
// "unsupported_code", "invalid_modifiers" or "invalid_text". The text is
// dropped when control or command is in the mask, or for a modifier key.
LiveKeyPlan liveKeyPlan(const nlohmann::json& request);

}  // namespace pokelet
