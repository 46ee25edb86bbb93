// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "pokelet/helper_error.h"
#include "pokelet/pointer.h"
#include "tests/pokelet/harness.h"

namespace pokelet_test {
namespace {

// Feeds JSON pointer requests to a fake platform and compares the reply, the log of events and
// pauses, and the held state left behind. Rows for runCases give the name, the state before, the
// request, the reply and the log, then optionally the state after and the number of the event
// creation that fails. Held buttons turn a move into a drag. Held modifiers supply the flags of
// move, mouse_down and scroll, but not of click or drag. For move, mouse_down, mouse_up and
// scroll, a remote request first brings the modifier keys in line with its mask.
constexpr std::int32_t L = 0, R = 1, M = 2;
const std::uint64_t kCmd = Flag::Command, kShift = Flag::Shift;

TEST(ButtonInfo, NamesTheThreeButtons) {
    EXPECT_EQ(pokelet::buttonInfo(nullptr),
              (pokelet::ButtonInfo{"left", L, Type::LeftMouseDown, Type::LeftMouseUp,
                                   Type::LeftMouseDragged}));
    // Strings must match exactly, so "Left" is refused, while a value that is not a string falls
    // back to left just as a null pointer does.
    json right = "right", middle = "middle", number = 5, capital = "Left";
    EXPECT_EQ(pokelet::buttonInfo(&right),
              (pokelet::ButtonInfo{"right", R, Type::RightMouseDown, Type::RightMouseUp,
                                   Type::RightMouseDragged}));
    EXPECT_EQ(pokelet::buttonInfo(&middle),
              (pokelet::ButtonInfo{"middle", M, Type::OtherMouseDown, Type::OtherMouseUp,
                                   Type::OtherMouseDragged}));
    EXPECT_EQ(pokelet::buttonInfo(&number).name, "left");
    EXPECT_THROW(pokelet::buttonInfo(&capital), pokelet::HelperError);
}

// With several buttons held, the last in the list decides: left then right gives RightMouseDragged
// with button 1.
TEST(Move, MovesOrDragsTheLastHeldButton) {
    // A local move reports the held modifiers and ignores the mask in its request: 56 and 55 held
    // with mask 0 still give shift and command. A remote move needs a mask and changes the keys
    // first, so its own event already carries the new flags. The row with owner 1 lacks a mask
    // too, yet answers input_guard_unavailable, which fixes the target check ahead of the mask
    // check.
    runCases({
        {"nothing held",
         {},
         R"({"op":"move","x":10,"y":20})",
         ok(),
         {posted(mouse(Type::MouseMoved, 10, 20, L))}},
        {"left held",
         buttons({"left"}),
         R"({"op":"move","x":10,"y":20})",
         ok(),
         {posted(mouse(Type::LeftMouseDragged, 10, 20, L))},
         buttons({"left"})},
        {"left then right held",
         buttons({"left", "right"}),
         R"({"op":"move","x":1,"y":2})",
         ok(),
         {posted(mouse(Type::RightMouseDragged, 1, 2, R))},
         buttons({"left", "right"})},
        {"middle held",
         buttons({"middle"}),
         R"({"op":"move","x":1,"y":2})",
         ok(),
         {posted(mouse(Type::OtherMouseDragged, 1, 2, M))},
         buttons({"middle"})},
        {"local move reports held modifiers",
         modifiers({56, 55}),
         R"({"op":"move","x":1,"y":2,"modifiers":0})",
         ok(),
         {posted(mouse(Type::MouseMoved, 1, 2, L, kShift | kCmd))},
         modifiers({56, 55})},
        {"remote move reconciles first",
         modifiers({56}),
         R"({"op":"move","x":1,"y":2,"remote":true,"ownerPid":4242,"modifiers":8})",
         ok(),
         {posted(flagsChanged(56, false, 0)), posted(flagsChanged(55, true, kCmd)),
          posted(mouse(Type::MouseMoved, 1, 2, L, kCmd))},
         modifiers({55})},
        {"remote move needs modifiers",
         {},
         R"({"op":"move","x":1,"y":2,"remote":true,"ownerPid":4242})",
         error("invalid_modifiers"),
         {}},
        {"no y", {}, R"({"op":"move","x":1})", error("invalid_number"), {}},
        {"refused remote target",
         {},
         R"({"op":"move","x":1,"y":2,"remote":true,"ownerPid":1})",
         error("input_guard_unavailable"),
         {}},
        {"event not created",
         {},
         R"({"op":"move","x":1,"y":2})",
         error("event_create_failed"),
         {},
         {},
         1},
    });
}

// Builds the log expected of a click at (3, 4). Two clicks give 2 + 2 * 5 = 12 entries.
std::vector<LogEntry> clicks(int count, std::uint32_t down, std::uint32_t up, std::int32_t button,
                             std::uint64_t flags = 0) {
    // The leading move carries button 0 and no flags even for a right click with command; those go
    // on the press and release alone.
    std::vector<LogEntry> log = {posted(mouse(Type::MouseMoved, 3, 4, L)), pause(30)};
    for (int i = 1; i <= count; ++i) {
        // The loop counter is also the click number in the event, so the second press and release
        // of a double click carry 2. Applications use that number to tell a double click from two
        // single ones.
        log.push_back(posted(mouse(down, 3, 4, button, flags, i)));
        log.push_back(pause(15));
        log.push_back(posted(mouse(up, 3, 4, button, flags, i)));
        log.push_back(pause(15));
        // Logged apart from the 15 before it, and after the last click as well. A single pause of
        // 55 would not match, since the log is compared entry by entry.
        log.push_back(pause(40));
    }
    return log;
}

TEST(Click, ClicksOneToThreeTimesWithPauses) {
    // Expects no flags, which also holds for the row with 56 held: a click takes its flags from
    // the modifier names in its own request. A remote click may leave them out, and then the held
    // keys stay as they are.
    const auto leftClicks = [](int n) {
        return clicks(n, Type::LeftMouseDown, Type::LeftMouseUp, L);
    };
    // The count is cut toward zero and kept within 1 to 3: 2.9 gives 2, -2 gives 1, 7 gives 3.
    // Since 1e300 does not fit an int, the limit has to apply before any conversion. A boolean or
    // text means 1 instead of an error. In the last row creation 3 is the release, after the move
    // and the press.
    runCases({
        {"one click", {}, R"({"op":"click","x":3,"y":4})", ok(), leftClicks(1)},
        {"count 2", {}, R"({"op":"click","x":3,"y":4,"count":2})", ok(), leftClicks(2)},
        {"count 7 clicks three times",
         {},
         R"({"op":"click","x":3,"y":4,"count":7})",
         ok(),
         leftClicks(3)},
        {"count 0", {}, R"({"op":"click","x":3,"y":4,"count":0})", ok(), leftClicks(1)},
        {"count -2", {}, R"({"op":"click","x":3,"y":4,"count":-2})", ok(), leftClicks(1)},
        {"count 2.9", {}, R"({"op":"click","x":3,"y":4,"count":2.9})", ok(), leftClicks(2)},
        {"count 1e300", {}, R"({"op":"click","x":3,"y":4,"count":1e300})", ok(), leftClicks(3)},
        {"count true", {}, R"({"op":"click","x":3,"y":4,"count":true})", ok(), leftClicks(1)},
        {"count as text", {}, R"({"op":"click","x":3,"y":4,"count":"2"})", ok(), leftClicks(1)},
        {"right with command",
         {},
         R"({"op":"click","x":3,"y":4,"button":"right","modifiers":["CMD"]})",
         ok(),
         clicks(1, Type::RightMouseDown, Type::RightMouseUp, R, kCmd)},
        {"middle",
         {},
         R"({"op":"click","x":3,"y":4,"button":"middle"})",
         ok(),
         clicks(1, Type::OtherMouseDown, Type::OtherMouseUp, M)},
        {"button number means left",
         {},
         R"({"op":"click","x":3,"y":4,"button":5})",
         ok(),
         leftClicks(1)},
        {"held modifiers are not used", modifiers({56}), R"({"op":"click","x":3,"y":4})", ok(),
         leftClicks(1), modifiers({56})},
        {"remote click without modifiers", modifiers({56}),
         R"({"op":"click","x":3,"y":4,"remote":true,"ownerPid":4242})", ok(), leftClicks(1),
         modifiers({56})},
        {"capitalised button",
         {},
         R"({"op":"click","x":3,"y":4,"button":"Left"})",
         error("invalid_button"),
         {}},
        {"unknown modifier",
         {},
         R"({"op":"click","x":3,"y":4,"modifiers":["fn"]})",
         error("invalid_modifier"),
         {}},
        {"up not created",
         {},
         R"({"op":"click","x":3,"y":4})",
         error("event_create_failed"),
         {posted(mouse(Type::MouseMoved, 3, 4, L)), pause(30),
          posted(mouse(Type::LeftMouseDown, 3, 4, L, 0, 1)), pause(15)},
         {},
         3},
    });
}

// Pressing a held button or releasing one that is not held succeeds without a mouse event, though
// a remote request still applies its mask. A press is recorded before its event is created and a
// release is forgotten only after, so either failure leaves the button held and a later mouse_up
// can still release it. One release drops every copy from the list: left, right, left becomes
// right.
TEST(MouseDownUp, PressAndReleaseKeepHeldButtons) {
    // Leaving out both coordinates uses the pointer position, (5, 6) here; one alone, or a null,
    // is refused. The count is treated differently than in click: 3.0 passes as 3, while 0 and 4
    // are errors instead of being limited, and 2.5 means 1 instead of 2.
    runCases({
        {"down at a point",
         {},
         R"({"op":"mouse_down","x":1,"y":2})",
         ok(),
         {posted(mouse(Type::LeftMouseDown, 1, 2, L, 0, 1))},
         buttons({"left"})},
        {"down at the pointer",
         {},
         R"({"op":"mouse_down","button":"right","count":2})",
         ok(),
         {posted(mouse(Type::RightMouseDown, 5, 6, R, 0, 2))},
         buttons({"right"})},
        {"down of a held button",
         buttons({"left"}),
         R"({"op":"mouse_down","x":1,"y":2})",
         ok(),
         {},
         buttons({"left"})},
        {"second button",
         buttons({"left"}),
         R"({"op":"mouse_down","button":"middle"})",
         ok(),
         {posted(mouse(Type::OtherMouseDown, 5, 6, M, 0, 1))},
         buttons({"left", "middle"})},
        {"up of a held button",
         buttons({"left", "right"}),
         R"({"op":"mouse_up","x":1,"y":2,"count":3.0})",
         ok(),
         {posted(mouse(Type::LeftMouseUp, 1, 2, L, 0, 3))},
         buttons({"right"})},
        {"up removes every occurrence",
         buttons({"left", "right", "left"}),
         R"({"op":"mouse_up"})",
         ok(),
         {posted(mouse(Type::LeftMouseUp, 5, 6, L, 0, 1))},
         buttons({"right"})},
        {"up of a button not held",
         buttons({"left"}),
         R"({"op":"mouse_up","button":"right"})",
         ok(),
         {},
         buttons({"left"})},
        {"held modifiers as flags",
         modifiers({59}),
         R"({"op":"mouse_down"})",
         ok(),
         {posted(mouse(Type::LeftMouseDown, 5, 6, L, Flag::Control, 1))},
         [] {
             // The helpers modifiers and buttons each build a whole state, so a row that needs
             // both starts from one and fills in the other field.
             HeldState h = modifiers({59});
             h.heldButtons = {"left"};
             return h;
         }()},
        {"remote reconciles even when nothing is released",
         {},
         R"({"op":"mouse_up","remote":true,"ownerPid":4242,"modifiers":1})",
         ok(),
         {posted(flagsChanged(56, true, kShift))},
         modifiers({56})},
        {"count 2.5 means 1",
         {},
         R"({"op":"mouse_down","count":2.5})",
         ok(),
         {posted(mouse(Type::LeftMouseDown, 5, 6, L, 0, 1))},
         buttons({"left"})},
        {"count as text means 1",
         {},
         R"({"op":"mouse_down","count":"2"})",
         ok(),
         {posted(mouse(Type::LeftMouseDown, 5, 6, L, 0, 1))},
         buttons({"left"})},
        {"count 4", {}, R"({"op":"mouse_down","count":4})", error("invalid_count"), {}},
        {"count 0", {}, R"({"op":"mouse_up","count":0})", error("invalid_count"), {}},
        {"only x", {}, R"({"op":"mouse_down","x":1})", error("invalid_number"), {}},
        {"null x", {}, R"({"op":"mouse_down","x":null,"y":3})", error("invalid_number"), {}},
        {"unknown button",
         {},
         R"({"op":"mouse_down","button":"side"})",
         error("invalid_button"),
         {}},
        {"remote without modifiers",
         {},
         R"({"op":"mouse_down","remote":true,"ownerPid":4242})",
         error("invalid_modifiers"),
         {}},
        {"press not created: the button stays held",
         {},
         R"({"op":"mouse_down"})",
         error("event_create_failed"),
         {},
         buttons({"left"}),
         1},
        {"release not created: the button stays held",
         buttons({"left"}),
         R"({"op":"mouse_up"})",
         error("event_create_failed"),
         {},
         buttons({"left"}),
         1},
    });
}

// The first point gets a move and a press, each later point a drag, and the last one the release
// too. A pause follows the press and each drag, so three points give 5 events and 3 pauses.
TEST(Drag, PressesMovesAlongThePathAndReleases) {
    // Path and button are checked in full before the first event, so a bad second point leaves the
    // log empty. Mask 15, count 2 and held 55 leave no trace in the drag events. The button counts
    // as held from the press to the release: a failure at creation 3, the first drag, leaves left
    // held, while success removes it even if it was held beforehand.
    runCases({
        {"two points",
         {},
         R"({"op":"drag","path":[{"x":1,"y":2},{"x":3,"y":4}]})",
         ok(),
         {posted(mouse(Type::MouseMoved, 1, 2, L)), posted(mouse(Type::LeftMouseDown, 1, 2, L)),
          pause(25), posted(mouse(Type::LeftMouseDragged, 3, 4, L)), pause(25),
          posted(mouse(Type::LeftMouseUp, 3, 4, L))}},
        {"three points, right button, no flags from held modifiers",
         modifiers({55}),
         R"({"op":"drag","button":"right","modifiers":15,"count":2,
             "path":[{"x":1,"y":2},{"x":3,"y":4},{"x":5,"y":6}]})",
         ok(),
         {posted(mouse(Type::MouseMoved, 1, 2, L)), posted(mouse(Type::RightMouseDown, 1, 2, R)),
          pause(25), posted(mouse(Type::RightMouseDragged, 3, 4, R)), pause(25),
          posted(mouse(Type::RightMouseDragged, 5, 6, R)), pause(25),
          posted(mouse(Type::RightMouseUp, 5, 6, R))},
         modifiers({55})},
        {"a held button is forgotten afterwards",
         buttons({"left", "middle"}),
         R"({"op":"drag","path":[{"x":1,"y":2},{"x":3,"y":4}]})",
         ok(),
         {posted(mouse(Type::MouseMoved, 1, 2, L)), posted(mouse(Type::LeftMouseDown, 1, 2, L)),
          pause(25), posted(mouse(Type::LeftMouseDragged, 3, 4, L)), pause(25),
          posted(mouse(Type::LeftMouseUp, 3, 4, L))},
         buttons({"middle"})},
        {"one point", {}, R"({"op":"drag","path":[{"x":1,"y":2}]})", error("invalid_path"), {}},
        {"no path", {}, R"({"op":"drag"})", error("invalid_path"), {}},
        {"path element not an object",
         {},
         R"({"op":"drag","path":[{"x":1,"y":2},[3,4]]})",
         error("invalid_path"),
         {}},
        {"path object without y",
         {},
         R"({"op":"drag","path":[{"x":1,"y":2},{"x":3}]})",
         error("invalid_number"),
         {}},
        {"bad button after the path",
         {},
         R"({"op":"drag","button":"Right","path":[{"x":1,"y":2},{"x":3,"y":4}]})",
         error("invalid_button"),
         {}},
        {"dragged event not created: the button stays held",
         {},
         R"({"op":"drag","path":[{"x":1,"y":2},{"x":3,"y":4}]})",
         error("event_create_failed"),
         {posted(mouse(Type::MouseMoved, 1, 2, L)), posted(mouse(Type::LeftMouseDown, 1, 2, L)),
          pause(25)},
         buttons({"left"}),
         3},
    });
}

// 7 is not a valid path, so checking in the other order would answer invalid_path here.
TEST(Drag, AsksForPermissionBeforeReadingThePath) {
    Harness h;
    h.platform.postEventAccess = false;
    EXPECT_EQ(h.call(R"({"op":"drag","path":7})"), error("permission_missing:accessibility"));
}

// 64 points give 66 events: a move, a press, 63 drags and a release. Exactly 64 lookups therefore
// rule out one per event, and also a single one at the start, which would miss an owner that exits
// during the drag.
TEST(Drag, ChecksTheRemoteTargetOncePerPoint) {
    std::string path;
    for (int i = 0; i < 64; ++i) {
        // The comma goes before each point except the first, so the text forms a valid array once
        // bracketed and can take one more point below.
        path += (i ? "," : "") + json{{"x", i}, {"y", i}}.dump();
    }
    Harness h;
    h.platform.runningPids = {kRunningOwner};
    // No mask is given: unlike a remote move, a remote drag is accepted without one.
    json response = h.call(R"({"op":"drag","remote":true,"ownerPid":4242,"path":[)" + path + "]}");
    EXPECT_EQ(response, ok());
    // Filtered by kind because the log also holds the events and pauses. The pid written in the
    // request must equal kRunningOwner for this to match.
    EXPECT_EQ(h.platform.entriesOf(LogEntry::Kind::ApplicationLookedUp),
              std::vector<LogEntry>(64, test_support::applicationLookedUp(kRunningOwner)));
    // 64 points were accepted above, so the 65th is what gets this path refused.
    EXPECT_EQ(h.call(R"({"op":"drag","path":[)" + path + R"(,{"x":0,"y":0}]})"),
              error("invalid_path"));
}

// The wheel takes the negated distances, vertical first, cut toward zero and limited to 10000
// either way: dy 50000 gives -10000, dx -1.9 gives 1 and dx 0.5 gives 0.
TEST(Scroll, MovesThenScrollsWithClampedNegatedWheels) {
    // A remote scroll checks its mask, then its distances, and only then presses keys. Mask 99
    // with a bad dy thus reports the mask, and mask 1 with a bad dy leaves the log empty; applying
    // the mask as soon as it is read would leave shift down after a refused request. Flags go on
    // the wheel event alone, so the move before it has none even with 59 held.
    runCases({
        {"clamped and cut toward zero",
         {},
         R"({"op":"scroll","x":1,"y":2,"dy":50000,"dx":-1.9})",
         ok(),
         {posted(mouse(Type::MouseMoved, 1, 2, L)), pause(20), posted(scrollEvent(-10000, 1))}},
        {"small distances",
         {},
         R"({"op":"scroll","x":1,"y":2,"dy":-3.7,"dx":0.5})",
         ok(),
         {posted(mouse(Type::MouseMoved, 1, 2, L)), pause(20), posted(scrollEvent(3, 0))}},
        {"held modifiers on the wheel only",
         modifiers({59}),
         R"({"op":"scroll","x":1,"y":2,"dy":10,"dx":-20000})",
         ok(),
         {posted(mouse(Type::MouseMoved, 1, 2, L)), pause(20),
          posted(scrollEvent(-10, 10000, Flag::Control))},
         modifiers({59})},
        {"remote modifiers",
         {},
         R"({"op":"scroll","x":1,"y":2,"dy":1,"dx":0,"remote":true,"ownerPid":4242,"modifiers":1})",
         ok(),
         {posted(flagsChanged(56, true, kShift)), posted(mouse(Type::MouseMoved, 1, 2, L)),
          pause(20), posted(scrollEvent(-1, 0, kShift))},
         modifiers({56})},
        {"dx required", {}, R"({"op":"scroll","x":1,"y":2,"dy":1})", error("invalid_number"), {}},
        {"a refused remote scroll presses no modifier key",
         {},
         R"({"op":"scroll","x":1,"y":2,"dy":"far","dx":0,"remote":true,"ownerPid":4242,"modifiers":1})",
         error("invalid_number"),
         {}},
        {"a bad mask is reported before a bad distance",
         {},
         R"({"op":"scroll","x":1,"y":2,"dy":"far","dx":0,"remote":true,"ownerPid":4242,"modifiers":99})",
         error("invalid_modifiers"),
         {}},
        {"wheel event not created",
         {},
         R"({"op":"scroll","x":1,"y":2,"dy":1,"dx":1})",
         error("event_create_failed"),
         {posted(mouse(Type::MouseMoved, 1, 2, L)), pause(20)},
         {},
         2},
    });
}

}  // namespace
}  // namespace pokelet_test
