// SPDX-License-Identifier: Apache-2.0
// Text and scrolling as every input backend types them: wheel clicks for
// pixel distances, UTF-16 pieces to characters, and line breaks across
// pieces.
#include <gtest/gtest.h>

#include <bitset>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pokelet/text/pointer_codes.h"
#include "pokelet/text/typed_text.h"
#include "pokelet/text/wheel_clicks.h"

namespace {

using namespace pokelet::text;

TEST(WheelClicks, PixelsBecomeClicksWithTheEventsSign) {
    struct Case {
        std::int32_t wheel1, wheel2;
        std::vector<WheelClicks> clicks;
    };
    const Case cases[] = {
        {0, 0, {}},
        {-1, 0, {{5, 1}}},
        {1, 0, {{4, 1}}},
        {-74, 0, {{5, 1}}},
        {-75, 0, {{5, 2}}},
        {-10000, 0, {{5, 200}}},
        {0, -50, {{7, 1}}},
        {0, 130, {{6, 3}}},
        {100, -100, {{4, 2}, {7, 2}}},
        {INT32_MIN, 0, {{5, 42949673}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wheel1) + "," + std::to_string(c.wheel2));
        EXPECT_EQ(wheelClicks(c.wheel1, c.wheel2), c.clicks);
    }
}

TEST(AxisSteps, WheelClicksBecomeStepsThatScrollDownOrRightWhenPositive) {
    struct Case {
        std::int32_t wheel1, wheel2;
        std::vector<AxisSteps> steps;
    };
    const Case cases[] = {
        {0, 0, {}},
        {1, 0, {{true, -1}}},
        {-75, 0, {{true, 2}}},
        {0, 130, {{false, -3}}},
        {0, -50, {{false, 1}}},
        {100, -100, {{true, -2}, {false, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wheel1) + "," + std::to_string(c.wheel2));
        EXPECT_EQ(axisSteps(c.wheel1, c.wheel2), c.steps);
    }
}

TEST(LinuxButton, PortButtonsMapToInputCodesAndOthersToNothing) {
    const std::pair<std::int32_t, std::optional<std::uint32_t>> cases[] = {
        {-1, std::nullopt}, {0, 0x110u}, {1, 0x111u},       {2, 0x112u},
        {3, 0x113u},        {7, 0x117u}, {8, std::nullopt},
    };
    for (const auto& [button, code] : cases) {
        SCOPED_TRACE(button);
        EXPECT_EQ(linuxButton(button), code);
    }
    EXPECT_EQ(buttonsDown(std::bitset<8>{0b1000'0101}), (std::vector<std::int32_t>{0, 2, 7}));
}

TEST(Utf16Decoder, JoinsASurrogatePairSplitAcrossPieces) {
    Utf16Decoder d;
    EXPECT_EQ(d.decode(u"ab\xD83D"), U"ab");
    EXPECT_EQ(d.decode(u"\xDE00"
                       u"c"),
              U"\U0001F600c");
    // A dangling high surrogate that the next piece does not complete is
    // dropped, as is a lone low surrogate.
    EXPECT_EQ(d.decode(u"\xD83D"), U"");
    EXPECT_EQ(d.decode(u"x\xDE00y"), U"xy");
    EXPECT_EQ(d.decode(u"\xD83D\xD83D\xDE00"), U"\U0001F600");
}

TEST(LineBreaks, CarriageReturnLineFeedIsOneBreakEvenAcrossPieces) {
    struct Case {
        const char* name;
        std::vector<std::u32string> pieces;
        std::u32string typed;
    };
    const Case cases[] = {
        {"CR LF in one piece", {U"a\r\nb"}, U"a\rb"},
        {"CR LF split across pieces", {U"a\r", U"\nb"}, U"a\rb"},
        {"LF alone", {U"a\nb"}, U"a\nb"},
        {"CR alone", {U"a\rb"}, U"a\rb"},
        {"LF CR is two breaks", {U"\n\r"}, U"\n\r"},
        {"CR CR LF is two breaks", {U"\r\r\n"}, U"\r\r"},
        {"CR LF LF keeps the second LF", {U"\r\n\n"}, U"\r\n"},
    };
    for (const auto& c : cases) {
        LineBreaks breaks;
        std::u32string typed;
        for (const auto& piece : c.pieces) {
            for (char32_t ch : piece) {
                if (!breaks.swallows(ch)) {
                    typed.push_back(ch);
                }
            }
        }
        EXPECT_EQ(typed, c.typed) << c.name;
    }
    LineBreaks breaks;
    EXPECT_FALSE(breaks.swallows(U'\r'));
    breaks.reset();
    EXPECT_FALSE(breaks.swallows(U'\n')) << "a new text does not continue the last one's CR";
}

}  // namespace
