// SPDX-License-Identifier: Apache-2.0
// Whether a JSON number literal is a whole number, read from the literal
// itself: 5.0 and 1e2 are whole, 1.0000000000000000001 is not, though it
// reads as 1.0 as a double.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace common {

// The value of a valid JSON number literal when it is a whole number within
// the 64-bit range (unsigned when positive, signed when negative): an
// integer JSON value. Nothing for any other literal.
std::optional<nlohmann::json> wholeNumberOfLiteral(std::string_view literal);

}  // namespace common
