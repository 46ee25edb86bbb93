// SPDX-License-Identifier: Apache-2.0
// The envelope of every answer of both helpers: the request's id, whether
// it succeeded, and its data or its error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace common {

// {"id": id, "ok": true, "data": data}
nlohmann::json success(nlohmann::json id, nlohmann::json data);

// {"id": id, "ok": false, "error": code}
nlohmann::json failure(nlohmann::json id, std::string_view code);

// A success line with an integer id, for data written directly rather than
// serialised: kSuccessLineStart, the data object as compact JSON, and what
// putSuccessLineEnd writes make the bytes `serialize(success(id, data))`
// and a line feed. A serialised object has its members sorted by name.
inline constexpr std::string_view kSuccessLineStart = R"({"data":)";

// The most bytes putSuccessLineEnd writes.
inline constexpr std::size_t kSuccessLineEndBound = 40;

// Writes `,"id":<id>,"ok":true}` and a line feed at `out`; returns the end.
char* putSuccessLineEnd(char* out, std::int64_t id);

}  // namespace common
