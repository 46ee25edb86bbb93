// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <limits>

#include "pokelet/helper_error.h"
#include "pokelet/keyboard/held_state.h"
#include "pokelet/readers.h"
#include "tests/pokelet/harness.h"

namespace pokelet_test {
namespace {

using pokelet::HelperError;

// Runs `read` on the member "v" of `request` (absent when the request lacks
// it) and returns its value as text, or the error code.
template <typename Read>
std::string outcome(const json& request, Read read) {
    try {
        // The value goes through JSON text, so an expected string also pins its kind: a double 5
        // prints as "5.0", an integer 3 as "3".
        return json(read(pokelet::member(request, "v"))).dump();
    } catch (const HelperError& e) {
        // Only HelperError becomes text; any other exception leaves the function and fails the
        // test.
        return e.code;
    }
}

struct ReaderCase {
    const char* request;
    const char* expected;
};

TEST(FiniteNumber, TakesFiniteNumbersOnly) {
    // 18446744073709551615 is 2^64 - 1, which a double cannot hold, so it comes back rounded to
    // 2^64. Booleans do not pass as 0 or 1, and a missing member gets the same code as null.
    const ReaderCase cases[] = {
        {R"({"v":5})", "5.0"},
        {R"({"v":-2.5})", "-2.5"},
        {R"({"v":18446744073709551615})", "1.8446744073709552e+19"},
        {R"({"v":1e308})", "1e+308"},
        {R"({"v":"5"})", "invalid_number"},
        {R"({"v":true})", "invalid_number"},
        {R"({"v":false})", "invalid_number"},
        {R"({"v":null})", "invalid_number"},
        {R"({"v":[5]})", "invalid_number"},
        {R"({"v":{}})", "invalid_number"},
        {R"({})", "invalid_number"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(json::parse(c.request), pokelet::num), c.expected) << c.request;
    }
}

TEST(FiniteNumber, RefusesValuesThatAreNotFinite) {
    // JSON text cannot spell infinity or NaN, so these values are set in memory instead of being
    // parsed.
    json request{{"v", std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(outcome(request, pokelet::num), "invalid_number");
    request["v"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(outcome(request, pokelet::num), "invalid_number");
}

TEST(Point, ReadsXThenY) {
    // The parentheses around the Point keep its comma from splitting the macro's arguments.
    EXPECT_EQ(pokelet::point(json::parse(R"({"x":1.5,"y":-3})")), (pokelet::Point{1.5, -3}));
    for (const char* request : {R"({"x":1})", R"({"y":1})", R"({"x":null,"y":3})",
                                R"({"x":1,"y":"2"})", R"({"x":true,"y":2})"}) {
        EXPECT_THROW(pokelet::point(json::parse(request)), HelperError) << request;
    }
}

TEST(FlagsOfModifierNames, LowerCasesNamesAndIgnoresAnythingButArrays) {
    // Flags are combined with OR: 0x100000 for cmd and 0x20000 for shift give 1179648, while four
    // names for one flag still give 1048576. One bad element refuses the whole array, even after a
    // valid name.
    const ReaderCase cases[] = {
        {R"({"v":["CMD","Shift"]})", "1179648"},  // 0x120000
        {R"({"v":["cmd","command","meta","super"]})", "1048576"},
        {R"({"v":["ctrl","control","alt","option"]})", "786432"},
        {R"({"v":[]})", "0"},
        {R"({"v":"cmd"})", "0"},
        {R"({"v":{"cmd":true}})", "0"},
        {R"({})", "0"},
        {R"({"v":["cmd",3]})", "invalid_modifier"},
        {R"({"v":["fn"]})", "invalid_modifier"},
        {R"({"v":["shift",null]})", "invalid_modifier"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(json::parse(c.request), pokelet::flags), c.expected)
            << c.request;
    }
}

TEST(ModifierMaskOf, TakesWholeNumbersFromZeroToFifteen) {
    // 3.0 counts as whole and comes back as the integer 3. 1e300 lies far above 15 and must end in
    // the error code, not in a converted integer.
    const ReaderCase cases[] = {
        {R"({"v":3})", "3"},
        {R"({"v":3.0})", "3"},
        {R"({"v":0})", "0"},
        {R"({"v":-0.0})", "0"},
        {R"({"v":15})", "15"},
        {R"({"v":3.5})", "invalid_modifiers"},
        {R"({"v":16})", "invalid_modifiers"},
        {R"({"v":-1})", "invalid_modifiers"},
        {R"({"v":1e300})", "invalid_modifiers"},
        {R"({"v":true})", "invalid_modifiers"},
        {R"({"v":"3"})", "invalid_modifiers"},
        {R"({"v":null})", "invalid_modifiers"},
        {R"({})", "invalid_modifiers"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(json::parse(c.request), pokelet::mask), c.expected)
            << c.request;
    }
    EXPECT_EQ(
        outcome(json{{"v", std::numeric_limits<double>::quiet_NaN()}}, pokelet::mask),
        "invalid_modifiers");
}

TEST(MaskFlags, MapsTheFourBitsAndIgnoresOthers) {
    EXPECT_EQ(pokelet::maskFlags(0), 0u);
    // 5 is 1 + 4, shift and alt: 0x20000 | 0x80000 = 0xA0000.
    EXPECT_EQ(pokelet::maskFlags(5), 0xA0000u);
    EXPECT_EQ(pokelet::maskFlags(15), 0x1E0000u);
    // Here 16 is dropped silently, whereas pokelet::mask refuses it.
    EXPECT_EQ(pokelet::maskFlags(16), 0u);
}

TEST(HeldMask, CombinesTheBitsOfHeldModifierKeys) {
    HeldState held;
    EXPECT_EQ(pokelet::heldMask(held), 0);
    held.heldModifiers = {56, 60, 54};
    // 56 and 60 are both Shift keys and share bit 1, so with 54 (bit 8) the result is 1 | 8 = 9,
    // not a sum of 10.
    EXPECT_EQ(pokelet::heldMask(held), 9);
    held.heldModifiers = {59, 61};
    EXPECT_EQ(pokelet::heldMask(held), 6);
}

TEST(IsTrue, AcceptsTrueAndTheNumberOne) {
    for (const char* yes : {R"({"v":true})", R"({"v":1})", R"({"v":1.0})"}) {
        EXPECT_TRUE(pokelet::isTrue(pokelet::member(json::parse(yes), "v"))) << yes;
    }
    // The check is for the exact value, not for truthiness: 2 and "true" count as false, and null
    // or a missing member gives false instead of an error.
    for (const char* no : {R"({"v":false})", R"({"v":0})", R"({"v":2})", R"({"v":"true"})",
                           R"({"v":null})", R"({})"}) {
        EXPECT_FALSE(pokelet::isTrue(pokelet::member(json::parse(no), "v"))) << no;
    }
}

}  // namespace
}  // namespace pokelet_test
