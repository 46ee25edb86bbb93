// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace common {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64(const std::uint8_t* data, std::size_t size);

// The most bytes base64JsonEscapedInto can write for `size` input bytes.
constexpr std::size_t base64JsonEscapedBound(std::size_t size) {
    return (size + 2) / 3 * 8;
}

// Writes the base64 of `data` as it stands inside a JSON string whose
// solidus is escaped: every "/" as "\/". Returns the end of what it wrote.
char* base64JsonEscapedInto(char* out, const std::uint8_t* data, std::size_t size);

}  // namespace common
