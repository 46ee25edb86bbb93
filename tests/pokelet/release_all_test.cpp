// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "tests/pokelet/harness.h"

namespace pokelet_test {
namespace {

// Checks what the "release_all" op posts, answers and leaves in the held state. Most cases are
// rows of one table: a starting state built by held(), a request, the expected answer and the
// expected events, with the state afterwards where a row gives it. Names in the request are
// released along with what was already held. The later tests drive a Harness directly, because
// they change the fake platform's permission, event source or pointer before the call.
HeldState held(std::map<std::uint16_t, std::string> keys, std::vector<std::string> buttons,
               std::set<std::uint16_t> mods) {
    HeldState h;
    h.heldKeys = std::move(keys);
    h.heldButtons = std::move(buttons);
    h.heldModifiers = std::move(mods);
    return h;
}

// Within each group the order is sorted, not the order of the input: buttons held as right, left
// go up as left, right, and key 0 goes before key 14. Each modifier event carries the flags of the
// modifiers still to be released, so 55 goes up with Shift while 56 is down, and 56 then goes up
// with 0.
TEST(ReleaseAll, ReleasesButtonsThenKeysThenModifiers) {
    // The error rows fix what survives. A bad name posts nothing, but ShiftLeft from "codes" is
    // already in the held state when "keys" fails, so 56 stays there. In the two rows ending in 2,
    // one event is posted and the next cannot be created: if that is a key-up, the whole state is
    // kept, even the button whose release was posted; if it is a modifier, both modifiers are gone
    // from the state.
    runCases({
        {"nothing held", {}, R"({"op":"release_all"})", ok(), {}},
        {"held key keeps its text",
         held({{0, "a"}}, {}, {56}),
         R"({"op":"release_all"})",
         ok(),
         {posted(keyEvent(0, false, 0, u"a")), posted(flagsChanged(56, false, 0))}},
        {"everything, in order",
         held({{14, "é"}, {0, ""}}, {"right", "left"}, {55, 56}),
         R"({"op":"release_all"})",
         ok(),
         {posted(mouse(Type::LeftMouseUp, 5, 6, 0)), posted(mouse(Type::RightMouseUp, 5, 6, 1)),
          posted(keyEvent(0, false)), posted(keyEvent(14, false, 0, u"é")),
          posted(flagsChanged(55, false, Flag::Shift)), posted(flagsChanged(56, false, 0))}},
        {"named physical codes",
         {},
         R"({"op":"release_all","codes":["ShiftRight","KeyA"]})",
         ok(),
         {posted(keyEvent(0, false)), posted(flagsChanged(60, false, 0))}},
        {"named keys and modifiers",
         {},
         R"({"op":"release_all","keys":["cmd","a","alt"]})",
         ok(),
         {posted(keyEvent(0, false)), posted(flagsChanged(55, false, Flag::Alternate)),
          posted(flagsChanged(58, false, 0))}},
        {"a named key that is held keeps its text",
         held({{0, "x"}}, {}, {}),
         R"({"op":"release_all","keys":["a"],"codes":["KeyA"]})",
         ok(),
         {posted(keyEvent(0, false, 0, u"x"))}},
        {"named buttons with a held one",
         held({}, {"middle"}, {}),
         R"({"op":"release_all","buttons":["right","left"]})",
         ok(),
         {posted(mouse(Type::LeftMouseUp, 5, 6, 0)), posted(mouse(Type::OtherMouseUp, 5, 6, 2)),
          posted(mouse(Type::RightMouseUp, 5, 6, 1))}},
        {"lists that are not all strings are ignored",
         {},
         R"({"op":"release_all","codes":"KeyA","keys":["a",5],"buttons":{"left":1}})",
         ok(),
         {}},
        {"names are not lower-cased",
         {},
         R"({"op":"release_all","keys":["Cmd"]})",
         error("invalid_keys"),
         {}},
        {"unknown physical code",
         {},
         R"({"op":"release_all","codes":["keya"]})",
         error("unsupported_code"),
         {}},
        {"modifiers named before a bad name stay held",
         {},
         R"({"op":"release_all","codes":["ShiftLeft"],"keys":["bogus"]})",
         error("invalid_keys"),
         {},
         held({}, {}, {56})},
        {"bad button",
         held({{0, "a"}}, {}, {}),
         R"({"op":"release_all","buttons":["Left"]})",
         error("invalid_button"),
         {},
         held({{0, "a"}}, {}, {})},
        {"a failed key-up keeps keys and buttons",
         held({{0, "a"}}, {"left"}, {56}),
         R"({"op":"release_all"})",
         error("event_create_failed"),
         {posted(mouse(Type::LeftMouseUp, 5, 6, 0))},
         held({{0, "a"}}, {"left"}, {56}),
         2},
        {"a failed modifier key-up leaves it released",
         held({}, {}, {55, 56}),
         R"({"op":"release_all"})",
         error("event_create_failed"),
         {posted(flagsChanged(55, false, Flag::Shift))},
         held({}, {}, {}),
         2},
    });
}

TEST(ReleaseAll, ChecksPermissionOnlyWhenSomethingIsHeld) {
    Harness idle;
    idle.platform.postEventAccess = false;
    EXPECT_EQ(idle.call(R"({"op":"release_all"})"), ok());
    // The log must be wholly empty: with nothing to release, the missing permission does not turn
    // the answer into an error.
    EXPECT_TRUE(idle.platform.log.empty());

    Harness busy;
    busy.platform.postEventAccess = false;
    EXPECT_EQ(busy.call(R"({"op":"release_all","codes":["AltRight"]})"),
              error("permission_missing:accessibility"));
    // The named key (AltRight, 61) joins the held state before the permission check, so it remains
    // there after the refusal.
    EXPECT_EQ(busy.held.heldModifiers, (std::set<std::uint16_t>{61}));

    Harness noSource;
    noSource.platform.eventSourceAvailable = false;
    noSource.held.heldButtons = {"left"};
    EXPECT_EQ(noSource.call(R"({"op":"release_all"})"), error("event_source_unavailable"));
    // The button stays recorded after the failure, so a later call can still release it.
    EXPECT_EQ(noSource.held.heldButtons, std::vector<std::string>{"left"});
}

TEST(ReleaseAll, UsesTheOriginWhenThePointerIsUnknown) {
    Harness h;
    h.platform.pointer = std::nullopt;
    h.held.heldButtons = {"left"};
    EXPECT_EQ(h.call(R"({"op":"release_all"})"), ok());
    EXPECT_EQ(h.platform.eventsAndPauses(),
              std::vector<LogEntry>{posted(mouse(Type::LeftMouseUp, 0, 0, 0))});
}

}  // namespace
}  // namespace pokelet_test
