// SPDX-License-Identifier: Apache-2.0
#include "common/number_literal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace common {

namespace {

using nlohmann::json;

// Exponents beyond this make any non-zero literal either not whole or far
// outside 64 bits; capping keeps the arithmetic below exact.
constexpr std::int64_t kExponentCap = 1'000'000'000;

}  // namespace

// Works on the decimal text rather than a double, so that large integers stay exact. The literal
// becomes digits and a power of ten: "12.50e1" gives "1250" and -1, then "125" and 0, so 125.
// Returns nothing for a value that is not whole or does not fit in 64 bits.
std::optional<json> wholeNumberOfLiteral(std::string_view literal) {
    // -? digits (. digits)? ([eE] [+-]? digits)?, as the parser has checked.
    bool negative = !literal.empty() && literal.front() == '-';
    if (negative) {
        literal.remove_prefix(1);
    }
    const std::size_t exponentAt = literal.find_first_of("eE");
    std::string_view mantissa = literal.substr(0, exponentAt);
    std::int64_t exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view text = literal.substr(exponentAt + 1);
        bool exponentNegative = !text.empty() && text.front() == '-';
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            text.remove_prefix(1);
        }
        for (char c : text) {
            // Capping at every digit keeps the product near 10^10 at most, so an exponent of any
            // length cannot overflow.
            exponent = std::min(exponent * 10 + (c - '0'), kExponentCap);
        }
        exponent = exponentNegative ? -exponent : exponent;
    }
    // The literal's value is digits × 10^scale.
    std::string digits;
    const std::size_t point = mantissa.find('.');
    digits.append(mantissa.substr(0, point));
    if (point != std::string_view::npos) {
        std::string_view fraction = mantissa.substr(point + 1);
        digits.append(fraction);
        exponent -= static_cast<std::int64_t>(fraction.size());
    }
    // With zeros only, the search returns npos and the size is used instead, which erases
    // everything. "0.00" and "-0" therefore both end as plain 0.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty()) {
        return json(0);
    }
    // Stops at the latest at the first digit, which is not zero after the erase above.
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    // At most 20 digits fit in 64 bits.
    if (exponent < 0 || static_cast<std::int64_t>(digits.size()) + exponent > 20) {
        return std::nullopt;
    }
    digits.append(static_cast<std::size_t>(exponent), '0');
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Twenty digits can still be too many: 18446744073709551615 fits, 18446744073709551616 does
    // not.
    if (error != std::errc()) {
        return std::nullopt;
    }
    if (!negative) {
        return json(magnitude);
    }
    constexpr std::uint64_t lowestMagnitude =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (magnitude > lowestMagnitude) {
        return std::nullopt;
    }
    // The lowest value, -9223372036854775808, is given directly, because its magnitude does not
    // fit in a signed 64-bit integer to be negated.
    return json(magnitude == lowestMagnitude ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(magnitude));
}

}  // namespace common
