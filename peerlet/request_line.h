// SPDX-License-Identifier: Apache-2.0
// Parsing one request line into JSON, with integer members in mind: a number
// literal counts as whole only when the literal itself is, so 5.0 and 1e2
// are whole while 1.0000000000000000001 is not, though it reads as 1.0.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace peerlet {

// The value of a JSON number literal when it is a whole number within the
// 64-bit range (unsigned when positive, signed when negative): an integer
// JSON value. Nothing for any other literal.
std::optional<nlohmann::json> wholeNumberOfLiteral(std::string_view literal);

// Parses one line. Numbers whose literal is whole and within 64-bit range
// become integers; every other number stays a float. A line that is not
// JSON, including one holding a NUL byte anywhere, gives a discarded value.
nlohmann::json parseRequestLine(std::string_view line);

}  // namespace peerlet
