// SPDX-License-Identifier: Apache-2.0
#include "peerlet/records.h"

#include <limits>

#include "common/text.h"

namespace peerlet {

namespace {

using nlohmann::json;

// Outcome of reading one member: absent (missing or null), a value, or a
// violation that fails the whole request.
struct Bad {};

// Folds a missing member and an explicit null into one null pointer. The result points into the
// given object, so it is valid only while that object lives unchanged.
const json* member(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// A JSON number whose value is a whole number within [low, high]. Floats are
// refused: the request reader, under kRequestRules, turns every literal that
// is a whole number within 64 bits into an integer, so a float is never one.
template <typename Int>
Int wholeNumber(const json& value) {
    constexpr auto low = std::numeric_limits<Int>::min();
    constexpr auto high = std::numeric_limits<Int>::max();
    // Unsigned values must be tested first, because is_number_integer is also true for them and
    // reading a large one as signed would change its value.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(high)) {
            throw Bad{};
        }
        return static_cast<Int>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // The v > 0 test keeps negative values out of the unsigned comparison, where they would
        // look huge. For a 32-bit unsigned target low is 0, so -1 is refused; for a signed one
        // -2147483648 still passes.
        if (v < static_cast<std::int64_t>(low) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(high))) {
            throw Bad{};
        }
        return static_cast<Int>(v);
    }
    throw Bad{};
}

// Absence gives nullopt, but a value of the wrong type or out of range throws Bad instead of
// passing for absent.
template <typename Int>
std::optional<Int> optionalInt(const json& object, const char* name) {
    const json* v = member(object, name);
    if (v == nullptr) {
        return std::nullopt;
    }
    return wholeNumber<Int>(*v);
}

// An empty string counts as a value, distinct from nullopt.
std::optional<std::string> optionalString(const json& object, const char* name) {
    const json* v = member(object, name);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        throw Bad{};
    }
    return v->get<std::string>();
}

// One bad element fails the whole array through the exception from decodeElement. An empty array
// gives an empty vector, not nullopt, so callers can tell it from a missing member.
template <typename T, typename Element>
std::optional<std::vector<T>> optionalArray(const json& object, const char* name,
                                            Element decodeElement) {
    const json* v = member(object, name);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (!v->is_array()) {
        throw Bad{};
    }
    std::vector<T> items;
    items.reserve(v->size());
    for (const json& element : *v) {
        items.push_back(decodeElement(element));
    }
    return items;
}

// Only pid is required, and any 32-bit value passes, including zero and negatives. The
// initialisers follow the member order of ProcessRecord, so reordering that struct would put
// strings in the wrong fields. The windowNames member is not read from the JSON and stays empty.
ProcessRecord decodeRecord(const json& value) {
    if (!value.is_object()) {
        throw Bad{};
    }
    auto pid = optionalInt<std::int32_t>(value, "pid");
    if (!pid) {
        throw Bad{};
    }
    return ProcessRecord{*pid,
                         optionalString(value, "scBundleId"),
                         optionalString(value, "runningBundleId"),
                         optionalString(value, "scName"),
                         optionalString(value, "localizedName"),
                         optionalString(value, "path")};
}

// An object with the four whole numbers "x", "y", "width" and "height".
std::optional<CaptureRegion> optionalRegion(const json& object) {
    const json* v = member(object, "region");
    if (v == nullptr) {
        return std::nullopt;
    }
    if (!v->is_object()) {
        throw Bad{};
    }
    auto part = [&](const char* name) {
        auto value = optionalInt<std::int64_t>(*v, name);
        if (!value) {
            throw Bad{};
        }
        return *value;
    };
    return CaptureRegion{part("x"), part("y"), part("width"), part("height")};
}

std::optional<bool> optionalBool(const json& object, const char* name) {
    const json* v = member(object, name);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (!v->is_boolean()) {
        throw Bad{};
    }
    return v->get<bool>();
}

}  // namespace

// The three separators are written even around empty parts, which keeps each part in its place: a
// scBundleId of "com.example.app" and a scName of "Notes" alone give "com.example.app||Notes|".
// Missing and blank values look the same.
std::string ProcessRecord::identity() const {
    auto trim = [](const std::optional<std::string>& s) {
        return s ? common::trimmedWhitespaceAndNewlines(*s) : std::string();
    };
    std::string name = trim(localizedName);
    // Tested after trimming, so a localizedName of only spaces also falls back to scName.
    if (name.empty()) {
        name = trim(scName);
    }
    return trim(scBundleId) + "|" + trim(runningBundleId) + "|" + name + "|" + trim(path);
}

std::optional<CaptureRequest> decodeCaptureRequest(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    try {
        CaptureRequest request;
        auto id = optionalInt<std::int64_t>(value, "id");
        auto op = optionalString(value, "op");
        if (!id || !op) {
            return std::nullopt;
        }
        request.id = *id;
        request.op = std::move(*op);
        request.displayId = optionalString(value, "displayId");
        request.maxWidth = optionalInt<std::int64_t>(value, "maxWidth");
        request.maxHeight = optionalInt<std::int64_t>(value, "maxHeight");
        request.quality = optionalInt<std::int64_t>(value, "quality");
        request.ownerPID = optionalInt<std::int32_t>(value, "ownerPID");
        request.records = optionalArray<ProcessRecord>(value, "records", decodeRecord);
        request.after = optionalArray<ProcessRecord>(value, "after", decodeRecord);
        request.orphans = optionalArray<ProcessRecord>(value, "orphans", decodeRecord);
        request.showWindowIds = optionalArray<std::uint32_t>(
            value, "showWindowIds", [](const json& v) { return wholeNumber<std::uint32_t>(v); });
        request.region = optionalRegion(value);
        request.cursor = optionalBool(value, "cursor");
        request.settle = optionalInt<std::int64_t>(value, "settle");
        return request;
    } catch (const Bad&) {
        return std::nullopt;
    }
}

}  // namespace peerlet
