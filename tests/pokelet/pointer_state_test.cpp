// SPDX-License-Identifier: Apache-2.0
// pokelet's "pointer" op against the fake port: the platform's reading as
// the answer, the buttons by name, and nothing posted or checked.
#include <gtest/gtest.h>

#include <optional>

#include "tests/pokelet/harness.h"

namespace pokelet_test {
namespace {

constexpr std::int32_t L = pokelet::MouseButton::Left, R = pokelet::MouseButton::Right,
                       M = pokelet::MouseButton::Center;

TEST(PointerOp, AnswersThePlatformsReadingAndPostsNothing) {
    struct Case {
        const char* what;
        std::optional<pokelet::Point> at;
        std::vector<std::int32_t> down;
        HeldState held;
        const char* request;
        json expected;
    };
    const Case cases[] = {
        {"nothing down",
         pokelet::Point{5, 6},
         {},
         {},
         R"({"op":"pointer"})",
         ok({{"x", 5}, {"y", 6}, {"buttons", json::array()}})},
        {"each button by its name",
         pokelet::Point{0, 0},
         {R},
         {},
         R"({"op":"pointer"})",
         ok({{"x", 0}, {"y", 0}, {"buttons", {"right"}}})},
        {"the middle one",
         pokelet::Point{0, 0},
         {M},
         {},
         R"({"op":"pointer"})",
         ok({{"x", 0}, {"y", 0}, {"buttons", {"middle"}}})},
        {"all three, in the table's order",
         pokelet::Point{0, 0},
         {L, R, M},
         {},
         R"({"op":"pointer"})",
         ok({{"x", 0}, {"y", 0}, {"buttons", {"left", "right", "middle"}}})},
        {"a button without a name is left out",
         pokelet::Point{0, 0},
         {L, 3, 7},
         {},
         R"({"op":"pointer"})",
         ok({{"x", 0}, {"y", 0}, {"buttons", {"left"}}})},
        {"left of and above the main display; halves away from zero",
         pokelet::Point{-1280.5, 10.5},
         {},
         {},
         R"({"op":"pointer"})",
         ok({{"x", -1281}, {"y", 11}, {"buttons", json::array()}})},
        {"what the platform says is down, not what pokelet holds",
         pokelet::Point{1, 2},
         {},
         buttons({"left"}),
         R"({"op":"pointer"})",
         ok({{"x", 1}, {"y", 2}, {"buttons", json::array()}})},
        {"a remote request passes no guard",
         pokelet::Point{1, 2},
         {L},
         {},
         R"({"id":9,"op":"pointer","remote":true,"ownerPid":1})",
         {{"id", 9}, {"ok", true}, {"data", {{"x", 1}, {"y", 2}, {"buttons", {"left"}}}}}},
        {"the platform cannot say",
         std::nullopt,
         {},
         {},
         R"({"op":"pointer"})",
         error("permission_missing:accessibility")},
    };
    for (const Case& c : cases) {
        Harness h;
        h.platform.pointer = c.at;
        h.platform.buttonsDown = c.down;
        h.held = c.held;
        EXPECT_EQ(h.call(c.request), c.expected) << c.what;
        EXPECT_EQ(h.platform.log, std::vector<LogEntry>{test_support::pointerStateRead()})
            << c.what;
        EXPECT_EQ(h.held.heldButtons, c.held.heldButtons) << c.what;
    }
}

}  // namespace
}  // namespace pokelet_test
