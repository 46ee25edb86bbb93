// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>

#include "tests/pokelet/harness.h"

namespace pokelet_test {
namespace {

// Tests the operations that press keys and type text, comparing the events they post and the state
// they leave behind. Most cases go through runCases, which starts from a given HeldState, sends
// one request and then compares the answer, the events and pauses, and what is still held. Holding
// a key with key_down and key_up changes that state, while key and type press and release within
// one request. Tests that need a refused permission, or the platform's full log, build a Harness
// themselves.
const std::uint64_t kShift = Flag::Shift, kCmd = Flag::Command;

// The map links a held key code to the text sent with its press, and the set holds the codes of
// held modifier keys. Modifier keys are kept only in the set.
HeldState keys(std::map<std::uint16_t, std::string> held, std::set<std::uint16_t> mods = {}) {
    HeldState h;
    h.heldKeys = std::move(held);
    h.heldModifiers = std::move(mods);
    return h;
}

// Before the key event, held modifiers are brought into line with the request's mask, one
// flagsChanged event per change. With a mask of 0, held control is released before right shift
// goes down. Each event carries the flags left after its own change: releasing shift 60 while 56
// is held still shows shift. A second press of a held key is marked as a repeat. A release sends
// the text stored at the press, so "z" in the request is ignored and "a" is sent.
TEST(KeyDownUp, PressAndReleasePhysicalKeys) {
    // In the failure rows the last number is the creation that fails. For the press, the shift
    // event is the first creation and the key the second, so shift is already posted and "B"
    // already recorded when the error comes. For the release, the key is forgotten only after its
    // event exists, so a failure leaves it held and it can still be released later.
    runCases({
        {"down with text",
         {},
         R"({"op":"key_down","code":"KeyA","modifiers":0,"text":"a"})",
         ok(),
         {posted(keyEvent(0, true, 0, u"a"))},
         keys({{0, "a"}})},
        {"down with shift pressed first",
         {},
         R"({"op":"key_down","code":"KeyA","modifiers":1,"text":"A"})",
         ok(),
         {posted(flagsChanged(56, true, kShift)), posted(keyEvent(0, true, kShift, u"A"))},
         keys({{0, "A"}}, {56})},
        {"down of a held key repeats with the new text",
         keys({{0, "a"}}),
         R"({"op":"key_down","code":"KeyA","modifiers":0,"text":"b"})",
         ok(),
         {posted(keyEvent(0, true, 0, u"b", 1))},
         keys({{0, "b"}})},
        {"down with command drops the text",
         {},
         R"({"op":"key_down","code":"KeyC","modifiers":8,"text":"c"})",
         ok(),
         {posted(flagsChanged(55, true, kCmd)), posted(keyEvent(8, true, kCmd))},
         keys({{8, ""}}, {55})},
        {"up carries the text of its down",
         keys({{0, "a"}}),
         R"({"op":"key_up","code":"KeyA","modifiers":0,"text":"z"})",
         ok(),
         {posted(keyEvent(0, false, 0, u"a"))},
         {}},
        {"up of a key not held still reconciles",
         keys({}, {56}),
         R"({"op":"key_up","code":"KeyA","modifiers":0})",
         ok(),
         {posted(flagsChanged(56, false, 0))},
         {}},
        {"down of a modifier key",
         {},
         R"({"op":"key_down","code":"ShiftLeft","modifiers":0})",
         ok(),
         {posted(flagsChanged(56, true, kShift))},
         keys({}, {56})},
        {"right shift replaces held control",
         keys({}, {59}),
         R"({"op":"key_down","code":"ShiftRight","modifiers":0,"text":"x"})",
         ok(),
         {posted(flagsChanged(59, false, 0)), posted(flagsChanged(60, true, kShift))},
         keys({}, {60})},
        {"up of one shift keeps the other",
         keys({}, {56, 60}),
         R"({"op":"key_up","code":"ShiftRight","modifiers":1})",
         ok(),
         {posted(flagsChanged(60, false, kShift))},
         keys({}, {56})},
        {"unknown code before anything",
         {},
         R"({"op":"key_down","code":"keya","modifiers":0})",
         error("unsupported_code"),
         {}},
        {"modifiers required",
         {},
         R"({"op":"key_up","code":"KeyA"})",
         error("invalid_modifiers"),
         {}},
        {"remote target checked after the plan",
         {},
         R"({"op":"key_down","code":"KeyA","modifiers":0,"remote":true,"ownerPid":1})",
         error("input_guard_unavailable"),
         {}},
        {"down not created: the text stays recorded",
         keys({{0, "a"}}),
         R"({"op":"key_down","code":"KeyA","modifiers":1,"text":"B"})",
         error("event_create_failed"),
         {posted(flagsChanged(56, true, kShift))},
         keys({{0, "B"}}, {56}),
         2},
        {"up not created: the key stays held",
         keys({{0, "a"}}),
         R"({"op":"key_up","code":"KeyA","modifiers":0})",
         error("event_create_failed"),
         {},
         keys({{0, "a"}}),
         1},
    });
}

// The same refusal is in force for both calls. A bad code is reported first, and the permission
// error appears only once the plan is valid.
TEST(KeyDownUp, ReadThePlanBeforeTheGuards) {
    Harness h;
    h.platform.postEventAccess = false;
    EXPECT_EQ(h.call(R"({"op":"key_down","code":"Nope","modifiers":0})"),
              error("unsupported_code"));
    EXPECT_EQ(h.call(R"({"op":"key_down","code":"KeyA","modifiers":0})"),
              error("permission_missing:accessibility"));
}

// A modifier in the combination is sent only as a flag on the key's own events, so it is never
// recorded as held. A local request leaves held modifiers alone and does not mix them into the
// flags. A remote request releases them first in ascending code order: releasing 56 still shows
// control, because 59 is down until the next event. Ordinary held keys, such as the "a" here, are
// not released.
TEST(Key, PressesAndReleasesACombination) {
    const std::vector<LogEntry> cmdC = {posted(keyEvent(8, true, kCmd)), pause(20),
                                        posted(keyEvent(8, false, kCmd)), pause(20)};
    runCases({
        {"command c", {}, R"({"op":"key","keys":["cmd","c"]})", ok(), cmdC},
        {"local keeps held modifiers", keys({}, {56}), R"({"op":"key","keys":["cmd","c"]})", ok(),
         cmdC, keys({}, {56})},
        {"remote releases held modifiers first",
         keys({{0, "a"}}, {56, 59}),
         R"({"op":"key","keys":["cmd","c"],"remote":true,"ownerPid":4242})",
         ok(),
         {posted(flagsChanged(56, false, Flag::Control)), posted(flagsChanged(59, false, 0)),
          posted(keyEvent(8, true, kCmd)), pause(20), posted(keyEvent(8, false, kCmd)), pause(20)},
         keys({{0, "a"}})},
        {"modifiers only", {}, R"({"op":"key","keys":["cmd"]})", error("invalid_keys"), {}},
        {"two keys", {}, R"({"op":"key","keys":["a","b"]})", error("invalid_keys"), {}},
        {"up not created: the down stays posted",
         {},
         R"({"op":"key","keys":["a"]})",
         error("event_create_failed"),
         {posted(keyEvent(0, true)), pause(20)},
         {},
         2},
    });
}

// This is the reverse of key_down: the empty list would be invalid_keys, yet the permission error
// wins.
TEST(Key, RunsTheGuardsBeforeReadingKeys) {
    Harness h;
    h.platform.postEventAccess = false;
    EXPECT_EQ(h.call(R"({"op":"key","keys":[]})"), error("permission_missing:accessibility"));
}

// Builds the log expected for typed text. Each chunk is a press and a release of key code 0, both
// carrying the whole chunk as text, followed by one pause of 8 ms.
std::vector<LogEntry> typed(const std::vector<std::u16string>& chunks) {
    std::vector<LogEntry> log;
    for (const auto& chunk : chunks) {
        log.push_back(posted(keyEvent(0, true, 0, chunk)));
        log.push_back(posted(keyEvent(0, false, 0, chunk)));
        log.push_back(pause(8));
    }
    return log;
}

// Chunks are cut by UTF-16 units without regard to characters: fifteen letters plus the first half
// of the emoji fill sixteen units, and its second half opens the next chunk. In the expected value
// the "b" is a separate literal, because the hex escape before it would otherwise take it in as
// another digit. In the last row the first chunk uses creations 1 and 2, so a failure at 3 hits
// the press of the second chunk and leaves the first one fully typed.
TEST(Type, TypesInChunksOfSixteenCodeUnits) {
    runCases({
        {"short text", {}, R"({"op":"type","text":"héllo"})", ok(), typed({u"héllo"})},
        {"seventeen units",
         {},
         R"({"op":"type","text":"abcdefghijklmnopq"})",
         ok(),
         typed({u"abcdefghijklmnop", u"q"})},
        {"a surrogate pair split between chunks",
         {},
         R"({"op":"type","text":"aaaaaaaaaaaaaaa😀b"})",
         ok(),
         typed({u"aaaaaaaaaaaaaaa\xD83D",
                u"\xDE00"
                u"b"})},
        {"empty text", {}, R"({"op":"type","text":""})", ok(), {}},
        {"local keeps held modifiers", keys({}, {56}), R"({"op":"type","text":"a"})", ok(),
         typed({u"a"}), keys({}, {56})},
        {"remote releases held modifiers first", keys({}, {56}),
         R"({"op":"type","text":"a","remote":true,"ownerPid":4242})", ok(),
         [] {
             // Shift is the only modifier held, so the flags are 0 once it is released, and the
             // typed events that follow carry none.
             std::vector<LogEntry> log = {posted(flagsChanged(56, false, 0))};
             for (const auto& e : typed({u"a"})) {
                 log.push_back(e);
             }
             return log;
         }()},
        {"no text", {}, R"({"op":"type"})", error("invalid_text"), {}},
        {"null text", {}, R"({"op":"type","text":null})", error("invalid_text"), {}},
        {"number text", {}, R"({"op":"type","text":5})", error("invalid_text"), {}},
        {"second chunk not created",
         {},
         R"({"op":"type","text":"abcdefghijklmnopq"})",
         error("event_create_failed"),
         typed({u"abcdefghijklmnop"}),
         {},
         3},
    });
}

TEST(Type, AcceptsUpToFourThousandCodeUnits) {
    Harness h;
    EXPECT_EQ(h.call(json{{"op", "type"}, {"text", std::string(4000, 'x')}}.dump()), ok());
    // 4000 units make 250 chunks of 16, each with a press, a release and a pause.
    EXPECT_EQ(h.platform.eventsAndPauses().size(), 250u * 3);

    Harness tooLong;
    EXPECT_EQ(tooLong.call(json{{"op", "type"}, {"text", std::string(4001, 'x')}}.dump()),
              error("invalid_text"));
    // The length is checked before the first chunk, so text that is too long is not typed in part.
    EXPECT_TRUE(tooLong.platform.eventsAndPauses().empty());

    // 2000 characters outside the BMP are 4000 units; one more is too many.
    std::string emoji;
    // Each of these characters takes four bytes in UTF-8, so the accepted string is 8000 bytes
    // long, which shows that bytes are not what is counted.
    for (int i = 0; i < 2000; ++i) {
        emoji += "😀";
    }
    Harness pairs;
    EXPECT_EQ(pairs.call(json{{"op", "type"}, {"text", emoji}}.dump()), ok());
    EXPECT_EQ(pairs.call(json{{"op", "type"}, {"text", emoji + "a"}}.dump()),
              error("invalid_text"));
}

// The text is 36 units long and would take three chunks. Secure input comes on after the first, so
// the request must stop there with an error even though it had passed the guards at the start.
TEST(Type, ChecksTheRemoteTargetBeforeEveryChunk) {
    Harness h;
    h.platform.runningPids = {kRunningOwner};
    // On at the third check: the first one and the first chunk's pass.
    h.platform.secureInputFromCheck = 3;
    EXPECT_EQ(h.call(R"({"op":"type","text":"abcdefghijklmnopqrstuvwxyz0123456789",
                         "remote":true,"ownerPid":4242})"),
              error("secure_input"));
    // Check, post, pause, check: the guards, the first chunk, and the check
    // that refuses the second.
    using namespace test_support;
    // The platform's full log is compared, since eventsAndPauses would leave out the checks that
    // this test is about.
    std::vector<LogEntry> expected = {
        secureInputChecked(),      applicationLookedUp(kRunningOwner),
        preflighted("postEvents"), sourceCreated(1),
        secureInputChecked(),      applicationLookedUp(kRunningOwner),
    };
    for (const LogEntry& e : typed({u"abcdefghijklmnop"})) {
        expected.push_back(e);
    }
    // No owner lookup follows, because secure input is checked first and already refuses.
    expected.push_back(secureInputChecked());
    // The source is given back even though the request fails half way.
    expected.push_back(sourceReleased(1));
    EXPECT_EQ(h.platform.log, expected);
}

}  // namespace
}  // namespace pokelet_test
