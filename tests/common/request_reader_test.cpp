// SPDX-License-Identifier: Apache-2.0
#include "common/request_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using common::readRequest;
using common::RequestRules;
using nlohmann::json;

constexpr RequestRules kPlain{};
constexpr RequestRules kWhole{.wholeLiteralsAsIntegers = true};

// The value with the kind of every number spelled out, since JSON values
// compare numbers of different kinds as equal (2 == 2.0 == 2u).
std::string withKinds(const json& value) {
    switch (value.type()) {
        case json::value_t::array: {
            std::string out = "[";
            for (const json& element : value) {
                out += withKinds(element) + ",";
            }
            return out + "]";
        }
        case json::value_t::object: {
            std::string out = "{";
            for (const auto& [name, member] : value.items()) {
                out += json(name).dump() + ":" + withKinds(member) + ",";
            }
            return out + "}";
        }
        case json::value_t::number_unsigned:
            return value.dump() + "u";
        case json::value_t::number_integer:
            return value.dump() + "i";
        case json::value_t::number_float:
            return value.dump() + "f";
        default:
            return value.dump();
    }
}

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ReadRequest, LinesThatAreNotJsonAreNothingUnderAnyRules) {
    const std::string notJson[] = {
        "",
        " ",
        "not json",
        "{\"id\":1,",
        "{\"id\":1}{}",
        "{\"id\":1} x",
        "{\"id\":1,}",
        "[1,]",
        "{'id':1}",
        "{\"id\":01}",
        "{\"id\":.5}",
        "{\"id\":NaN}",
        "/* comment */ {}",
        "{} // comment",
        "{\"id\":\"\xff\"}",
        "\xc3\x28",
        "{\"x\":\"\xc0\xaf\"}",
        "{\"x\":\"\xed\xa0\x80\"}",
        "{\"x\":\"\t\"}",
        R"({"x":"\ud800"})",
        R"({"x":"\udc00\ud800"})",
        R"({"x":"\x"})",
        R"({"id":1e400})",
        R"({"id":-1e400})",
        "{\"id\":" + std::string(5000, '9') + "}",
        // The parser would stop at a NUL byte and accept what came before.
        std::string("{}\0", 3),
        std::string("{\"id\":1,\0\"op\":\"x\"}", 18),
        std::string("{\"x\":\"a\0b\"}", 11),
        std::string(3, '\0'),
    };
    for (const RequestRules& rules : {kPlain, kWhole, RequestRules{.maxDepth = 2}}) {
        for (const std::string& line : notJson) {
            EXPECT_FALSE(readRequest(line, rules)) << line;
        }
    }
}

TEST(ReadRequest, ReadsWhatTheParserItselfReads) {
    std::string manyElements = "[";
    for (int i = 0; i < 1000; ++i) {
        manyElements += R"([1,{"a":[2,3]}],)";
    }
    manyElements += R"({"last":[[4],[5,[6,[7]]]]}])";
    const std::string lines[] = {
        R"({"id":1,"op":"version"})",
        R"({"op":"x","id":{"z":[1,{"b":null}],"a":true}})",
        // Of two members with one name, the last counts, wherever it stands.
        R"({"a":1,"b":2,"a":[3]})",
        R"({"a":{"x":1},"a":{"y":2}})",
        R"({"a":[1,2],"a":3,"b":{"c":1,"c":{"d":[]}}})",
        R"([{"a":[1,{"b":[]}]},[[]],{},[[],[[]]]])",
        manyElements,
        R"({"s":"\u00e9\ud83d\ude00\/\n\"\\ \u0000"})",
        "{\"s\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}",
        "\xef\xbb\xbf{\"bom\":1}",
        " \t{\"spaced\" : [ 1 , 2 ] }\r ",
        R"([18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809])",
        R"([5.0,1e2,-0,-0.0,1e-400,1.5,0.1,1E+2,4.9e-324,1.7976931348623157e308])",
        "5",
        "-5",
        R"("text")",
        "null",
        "true",
        "[]",
        "{}",
    };
    for (const std::string& line : lines) {
        const std::optional<json> read = readRequest(line, kPlain);
        ASSERT_TRUE(read) << line;
        EXPECT_EQ(withKinds(*read), withKinds(json::parse(line))) << line;
    }
}

TEST(ReadRequest, WholeLiteralsBecomeIntegersUnderTheirRule) {
    struct Case {
        const char* literal;
        json whole;  // under wholeLiteralsAsIntegers
    };
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"5.0", 5u},
        {"1e2", 100u},
        {"-3", -3},
        {"12E+0", 12u},
        {"1000e-3", 1u},
        {"0.0e999999999999999999999", 0},
        {"-0.0", 0},
        {"-0", 0},
        {"9223372036854775807", static_cast<std::uint64_t>(int64Max)},
        {"-9223372036854775808", int64Min},
        {"9223372036854775807.0", static_cast<std::uint64_t>(int64Max)},
        {"-9223372036854775808.000", int64Min},
        {"92233720368547758.07e2", static_cast<std::uint64_t>(int64Max)},
        {"9223372036854775808.0", std::uint64_t{9223372036854775808u}},
        {"18446744073709551615.0", std::numeric_limits<std::uint64_t>::max()},
        {"4294967295.0", std::uint64_t{4294967295u}},
        {"-2147483648e0", -2147483648},
        // Not whole, or beyond 64 bits: floats, though some read as whole doubles.
        {"1.5", 1.5},
        {"1.0000000000000000001", 1.0},
        {"9007199254740993.5", 9007199254740994.0},
        {"1e-400", 0.0},
        {"1e300", 1e300},
        {"-92233720368547758.09e2", -9223372036854775809.0},
        {"18446744073709551616.0", 18446744073709551616.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"2147483647.00000000001", 2147483647.0},
        {"4294967295.5", 4294967295.5},
    };
    for (const Case& c : cases) {
        const std::string line = std::string("[") + c.literal + "]";
        const std::optional<json> whole = readRequest(line, kWhole);
        ASSERT_TRUE(whole) << c.literal;
        EXPECT_EQ(withKinds(*whole), withKinds(json::array({c.whole}))) << c.literal;
        // Without the rule, a literal is read as the parser reads it.
        const std::optional<json> plain = readRequest(line, kPlain);
        ASSERT_TRUE(plain) << c.literal;
        EXPECT_EQ(withKinds(*plain), withKinds(json::parse(line))) << c.literal;
    }
    // Inside objects too, at any depth.
    EXPECT_EQ(withKinds(*readRequest(R"({"a":{"b":[2.0,{"c":3e0}]}})", kWhole)),
              withKinds(json::parse(R"({"a":{"b":[2,{"c":3}]}})")));
}

TEST(ReadRequest, NestingIsRefusedOneLevelBeyondTheLimit) {
    struct Case {
        std::size_t limit;
        std::string line;
        bool read;
    };
    const Case cases[] = {
        {3, "[[[]]]", true},
        {3, "[[[[]]]]", false},
        {3, R"({"a":{"b":{}}})", true},
        {3, R"({"a":{"b":{"c":{}}}})", false},
        {3, R"({"a":[{"c":1}]})", true},
        {3, R"({"a":[{"c":[]}]})", false},
        {3, "[[[1]],[[2]],[[3]]]", true},  // depth counts what is open, not what was
        {3, "[[[1]],[[[2]]]]", false},
        {1, "[1,2,3]", true},
        {1, "[[]]", false},
        {0, "5", true},
        {0, "[]", false},
        {0, "{}", false},
        {512, "{\"id\":" + nested(511) + "}", true},
        {512, "{\"id\":" + nested(512) + "}", false},
        // Refused at the level beyond, before the rest of the line is read.
        {512, std::string(100000, '['), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readRequest(c.line, RequestRules{.maxDepth = c.limit}).has_value(), c.read)
            << c.limit << ": " << c.line.substr(0, 80);
    }
}

TEST(ReadRequest, DeepNestingWithoutALimitIsReadWithoutOverflow) {
    const std::optional<json> deep = readRequest("{\"x\":" + nested(100000) + "}", kWhole);
    ASSERT_TRUE(deep);
    const json* inner = &(*deep)["x"];
    std::size_t depth = 0;
    while (inner->is_array() && !inner->empty()) {
        inner = &inner->front();
        ++depth;
    }
    EXPECT_EQ(depth, 99999u);
}

}  // namespace
