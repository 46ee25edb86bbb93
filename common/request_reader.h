// SPDX-License-Identifier: Apache-2.0
// Reading one request line into JSON, through the parser's SAX interface,
// under the rules of the helper that reads it.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace common {

struct RequestRules {
    // Number literals that are whole numbers within 64 bits (5.0, 1e2, but
    // not 1.0000000000000000001) become integers; every other number
    // literal stays a float. Otherwise a literal with a fraction or an
    // exponent is a float, whatever its value.
    bool wholeLiteralsAsIntegers = false;
    // Deepest nesting of arrays and objects; a line nested deeper is
    // refused as soon as the parser reaches the level beyond.
    std::size_t maxDepth = std::numeric_limits<std::size_t>::max();
};

// The JSON value of one line, or nothing when the line is not JSON text
// (one that holds a NUL byte anywhere, inside a string too, is not) or
// breaks `rules`. Of two members with one name, the last one counts.
std::optional<nlohmann::json> readRequest(std::string_view line, const RequestRules& rules);

}  // namespace common
