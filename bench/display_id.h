// SPDX-License-Identifier: Apache-2.0
// The display id peerlet gives a monitor: the FNV-1a hash of its name
// (docs/protocol.md), in decimal.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

inline std::string displayIdOf(const std::string& name) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash = (hash ^ c) * 16777619u;
    }
    return std::to_string(hash);
}

}  // namespace bench
