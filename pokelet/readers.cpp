// SPDX-License-Identifier: Apache-2.0
#include "pokelet/readers.h"

#include <cmath>

#include "common/text.h"
#include "pokelet/helper_error.h"
#include "pokelet/keyboard/key_tables.h"

namespace pokelet {

// The result points into the request, so it must not outlive it or be kept across a change to it.
const Json* member(const Json& request, std::string_view key) {
    // For an array, string or number every member counts as absent, which leaves the error to the
    // reader of that member.
    if (!request.is_object()) {
        return nullptr;
    }
    auto it = request.find(key);
    return it == request.end() ? nullptr : &*it;
}

bool isTrue(const Json* value) {
    if (value == nullptr) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    // 1 and 1.0 pass; 2 and the string "true" do not.
    return value->is_number() && value->get<double>() == 1.0;
}

std::optional<double> anyNumber(const Json* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    // This is why a "count" of true means one click.
    if (value->is_boolean()) {
        return value->get<bool>() ? 1.0 : 0.0;
    }
    if (value->is_number()) {
        return value->get<double>();
    }
    return std::nullopt;
}

double num(const Json* value) {
    // is_number() is false for booleans, which the parser keeps apart.
    if (value == nullptr || !value->is_number()) {
        throw HelperError("invalid_number");
    }
    double d = value->get<double>();
    // Callers clamp, truncate and convert the result without testing for infinity or NaN
    // themselves.
    if (!std::isfinite(d)) {
        throw HelperError("invalid_number");
    }
    return d;
}

Point point(const Json& request) {
    // A missing x or y raises "invalid_number", since num refuses null.
    double x = num(member(request, "x"));
    double y = num(member(request, "y"));
    return Point{x, y};
}

std::uint64_t flags(const Json* value) {
    if (value == nullptr || !value->is_array()) {
        return 0;
    }
    const auto& modifierFlags = keyTables().modifierFlags;
    std::uint64_t result = 0;
    for (const Json& element : *value) {
        if (!element.is_string()) {
            throw HelperError("invalid_modifier");
        }
        // "Shift" and "shift" find the same entry.
        auto found = modifierFlags.find(common::lowercased(element.get_ref<const std::string&>()));
        if (found == modifierFlags.end()) {
            throw HelperError("invalid_modifier");
        }
        // Combining with OR makes a repeated name harmless, and the order of names does not
        // matter.
        result |= found->second;
    }
    return result;
}

}  // namespace pokelet
