// SPDX-License-Identifier: Apache-2.0
// The id of a display: the 32-bit FNV-1a hash of its name (an X monitor's or
// a Wayland output's), so that the same screen keeps its id while the server
// runs and on either backend.
#pragma once

#include <cstdint>
#include <string_view>

namespace peerlet {

inline std::uint32_t displayIdForName(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char ch : name) {
        hash ^= ch;
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace peerlet
