// SPDX-License-Identifier: Apache-2.0
// Number literals as they reach both helpers: peerlet's whole-number reading
// of a literal against an independent check, and the members of both
// helpers that read numbers, each answered with one proper envelope.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/number_literal.h"
#include "fuzz/envelope_check.h"
#include "peerlet/loop.h"
#include "pokelet/keyboard/key_tables.h"
#include "pokelet/loop.h"
#include "tests/support/fake_capture_platform.h"
#include "tests/support/fake_input_platform.h"

namespace {

using nlohmann::json;

// Significant digits of a valid literal's mantissa.
std::size_t significantDigits(const std::string& literal) {
    // Gathers the mantissa's digits, passing over sign and point, then counts from the first
    // non-zero digit to the last. For "-0.0120e5" the digits are "00120", `first` is 2 and `last`
    // is 3, which gives 2.
    std::string digits;
    for (char c : literal) {
        if (c == 'e' || c == 'E') {
            break;
        }
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    std::size_t first = digits.find_first_not_of('0');
    // A mantissa of zeros alone has no significant digits. checkWholeNumber relies on this 0 to
    // tell a true zero from a tiny literal that underflowed.
    if (first == std::string::npos) {
        return 0;
    }
    std::size_t last = digits.find_last_not_of('0');
    return last - first + 1;
}

// Checks both directions: a value that was returned must lie near the literal, and a literal that
// is surely whole must have returned a value.
void checkWholeNumber(const std::string& literal) {
    const std::optional<json> whole = common::wholeNumberOfLiteral(literal);
    const long double approx = std::strtold(literal.c_str(), nullptr);
    if (whole) {
        const long double value = whole->is_number_unsigned()
                                      ? static_cast<long double>(whole->get<std::uint64_t>())
                                      : static_cast<long double>(whole->get<std::int64_t>());
        // `approx` may be rounded, so a difference of up to 1 passes here; the comparison further
        // down is exact.
        if (std::fabs(approx - value) > 1.0L) {
            fuzz::broken("whole value differs from the literal", literal + " -> " + whole->dump());
        }
    }
    // With at most 15 significant digits a literal survives the trip through
    // a double, so a double that is a small integer means a whole literal;
    // except 0, which is also what a literal too small for a double becomes.
    const double d = std::strtod(literal.c_str(), nullptr);
    const std::size_t digits = significantDigits(literal);
    // "5.0" has one significant digit and reads as 5, so it must be whole. "1.0000000000000000001"
    // has 20 and is left undecided, though its double is 1. "1e-400" reads as 0 with one digit and
    // is skipped, while "0.0" has none and must be whole. The 1e15 bound keeps the value well
    // inside 64 bits, so being out of range can't excuse a missing result.
    if (digits <= 15 && std::fabs(d) < 1e15 && std::trunc(d) == d && (d != 0 || digits == 0)) {
        if (!whole || whole->get<double>() != d) {
            fuzz::broken("a whole literal is not read as whole", literal);
        }
    }
}

// The literal first serves as the id, where the expected outcome is known exactly, then as other
// members, where only the envelope is checked because either outcome is allowed.
void checkPeerlet(const std::string& literal, const std::optional<json>& whole) {
    test_support::FakeCapturePlatform platform;
    const std::string line =
        R"({"id":)" + literal + R"(,"op":"plan_records","ownerPID":500,"records":[{"pid":7}]})";
    json response = peerlet::respond(line, line.size(), platform);
    fuzz::checkEnvelope(response, true);
    // is_number_integer() holds for unsigned values too. One above the signed 64-bit maximum turns
    // negative in get<std::int64_t>(), as 18446744073709551615 becomes -1, so such an id counts as
    // unusable.
    const bool usableId = whole && whole->is_number_integer() && whole->get<std::int64_t>() >= 1;
    if (usableId != (response["ok"] == true)) {
        fuzz::broken("id literal answered wrongly", literal + " -> " + response.dump());
    }
    const std::string members[] = {
        R"({"id":1,"op":"plan_records","ownerPID":)" + literal + R"(,"records":[]})",
        R"({"id":1,"op":"plan_records","ownerPID":500,"records":[{"pid":)" + literal + "}]}",
        R"({"id":1,"op":"capture","displayId":"0","maxWidth":)" + literal +
            R"(,"maxHeight":10,"quality":50,"showWindowIds":[)" + literal + "]}",
    };
    for (const std::string& request : members) {
        fuzz::checkEnvelope(peerlet::respond(request, request.size(), platform), true);
    }
}

// One platform and one `held` serve all the requests below, so whatever one request leaves in them
// is there for the next.
void checkPokelet(const std::string& literal) {
    test_support::FakeInputPlatform platform;
    platform.runningPids = {500};
    pokelet::HeldState held;
    const std::string plan =
        R"({"id":1,"op":"live_key_plan","code":"KeyA","modifiers":)" + literal + "}";
    json response = pokelet::respond(plan, platform, held);
    fuzz::checkEnvelope(response, false);
    const double d = std::strtod(literal.c_str(), nullptr);
    // The expectation follows the literal's double, not its exact text: "3.0" and
    // "1.0000000000000000001" are masks here, "2.5" and "16" are not.
    const bool maskable = std::isfinite(d) && std::round(d) == d && d >= 0 && d <= 15;
    if (maskable != (response["ok"] == true)) {
        fuzz::broken("modifier mask answered wrongly", literal + " -> " + response.dump());
    }
    const std::string members[] = {
        R"({"id":)" + literal + R"(,"op":"click","x":)" + literal + R"(,"y":1,"count":)" + literal +
            "}",
        R"({"id":2,"op":"scroll","x":1,"y":1,"dx":)" + literal + R"(,"dy":)" + literal + "}",
        R"({"id":3,"op":"display_is_asleep","displayId":)" + literal + "}",
        R"({"id":4,"op":"move","x":0,"y":0,"remote":true,"ownerPid":)" + literal +
            R"(,"passThroughWindowIds":[)" + literal + "]}",
        R"({"id":5,"op":"drag","path":[{"x":)" + literal + R"(,"y":)" + literal +
            R"(},{"x":0,"y":0}]})",
    };
    for (const std::string& request : members) {
        fuzz::checkEnvelope(pokelet::respond(request, platform, held), false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pokelet::keyTables();
    const std::string literal = fuzz::firstLine(data, size);
    if (literal.size() > 400) {
        return 0;
    }
    // Only what the parser takes for one number, without white space around
    // it, is a literal.
    const json alone = json::parse(literal, nullptr, false);
    // The parser skips white space and takes a NUL byte for the end, so " 5" would pass as a
    // number; the character test turns it away, since the raw text is pasted into requests and
    // read by wholeNumberOfLiteral, which expects a valid literal.
    if (alone.is_discarded() || !alone.is_number() ||
        literal.find_first_not_of("-+.eE0123456789") != std::string::npos) {
        return 0;
    }
    checkWholeNumber(literal);
    checkPeerlet(literal, common::wholeNumberOfLiteral(literal));
    checkPokelet(literal);
    return 0;
}
