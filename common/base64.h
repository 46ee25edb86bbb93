// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace common {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64(const std::uint8_t* data, std::size_t size);

}  // namespace common
