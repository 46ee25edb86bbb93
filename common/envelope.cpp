// SPDX-License-Identifier: Apache-2.0
#include "common/envelope.h"

#include <charconv>
#include <cstring>
#include <string>
#include <utility>

namespace common {

namespace {

using nlohmann::json;

constexpr std::string_view kIdMember = R"(,"id":)";
constexpr std::string_view kSuccessEnd = ",\"ok\":true}\n";
// The longest decimal text of a 64-bit integer, sign included.
constexpr std::size_t kMaxIntegerText = 20;

static_assert(kIdMember.size() + kMaxIntegerText + kSuccessEnd.size() <= kSuccessLineEndBound);

char* put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

// Built member by member, so that an id or data of any size is moved, not copied.
json success(json id, json data) {
    json response = json::object();
    response["id"] = std::move(id);
    response["ok"] = true;
    response["data"] = std::move(data);
    return response;
}

json failure(json id, std::string_view code) {
    json response = json::object();
    response["id"] = std::move(id);
    response["ok"] = false;
    response["error"] = std::string(code);
    return response;
}

char* putSuccessLineEnd(char* out, std::int64_t id) {
    out = put(out, kIdMember);
    out = std::to_chars(out, out + kMaxIntegerText, id).ptr;
    return put(out, kSuccessEnd);
}

}  // namespace common
