// SPDX-License-Identifier: Apache-2.0
// Readers for request members shared by the operations. A member is passed
// as a pointer into the request: null when the request lacks the member (a
// member whose value is JSON null is present).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pokelet/platform.h"

namespace pokelet {

using Json = nlohmann::json;

// The member `key` of an object, or null when absent (or not an object).
const Json* member(const Json& request, std::string_view key);

// A boolean member: true, or a number equal to 1. Everything else is false.
bool isTrue(const Json* value);

// Any number, with true and false taken as 1 and 0; nothing for other kinds.
std::optional<double> anyNumber(const Json* value);

// A finite JSON number (booleans refused), or "invalid_number".
double num(const Json* value);

// The request's "x" and "y", read with `num`.
Point point(const Json& request);

// Event flags of an array of modifier names (lower-cased before lookup);
// anything but an array gives 0. A non-string or unknown name raises
// "invalid_modifier".
std::uint64_t flags(const Json* value);

}  // namespace pokelet
