// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "pokelet/helper_error.h"
#include "pokelet/keyboard/key_event.h"
#include "pokelet/keyboard/modifiers.h"
#include "tests/pokelet/harness.h"

namespace pokelet_test {
namespace {

// Checks how a change of held modifier keys turns into posted key events, and which flags, text
// and repeat mark a single key event carries. Each case takes a fresh harness, makes one call and
// compares the platform log; the reconcile cases also load held keys first and compare the set
// left behind. Both results matter there, because the set is updated separately from the events.
// Failures are injected by numbering event creations from 1.
constexpr std::uint16_t kShiftL = 56, kShiftR = 60, kCtrlL = 59, kOptL = 58, kCmdL = 55, kCmdR = 54;

struct ReconcileCase {
    const char* what;
    std::set<std::uint16_t> heldBefore;
    // Wanted modifiers as a mask: 1 shift, 2 control, 4 option, 8 command, so 9 asks for shift and
    // command.
    int bits;
    // Key that itself goes down or up in this call; empty when the mask alone decides. Going down,
    // it makes its modifier wanted even with mask 0. Going up, it stops the mask from pressing a
    // replacement.
    std::optional<std::uint16_t> explicitKey;
    bool down;
    // The flags of an event describe the state after it: releasing 55 from {55, 56} still reports
    // shift, and releasing 56 next reports 0.
    std::vector<Event> posted;
    std::set<std::uint16_t> heldAfter;
};

TEST(ReconcileModifiers, ReleasesAscendingThenPressesInOrder) {
    // Either side's key satisfies a wanted modifier, so 60 held with mask 1 posts nothing. A
    // missing modifier is pressed with its left key, in rising order of mask bits, and its flag
    // joins those already down.
    const ReconcileCase cases[] = {
        {"release all",
         {kShiftL, kCmdL},
         0,
         {},
         false,
         {flagsChanged(kCmdL, false, Flag::Shift), flagsChanged(kShiftL, false, 0)},
         {}},
        {"press shift and command",
         {},
         9,
         {},
         false,
         {flagsChanged(kShiftL, true, Flag::Shift),
          flagsChanged(kCmdL, true, Flag::Shift | Flag::Command)},
         {kShiftL, kCmdL}},
        {"press all four",
         {},
         15,
         {},
         false,
         {flagsChanged(kShiftL, true, 0x20000), flagsChanged(kCtrlL, true, 0x60000),
          flagsChanged(kOptL, true, 0xE0000), flagsChanged(kCmdL, true, 0x1E0000)},
         {kShiftL, kCtrlL, kOptL, kCmdL}},
        {"right shift already supplies shift", {kShiftR}, 1, {}, false, {}, {kShiftR}},
        {"swap command for option",
         {kCmdR},
         4,
         {},
         false,
         {flagsChanged(kCmdR, false, 0), flagsChanged(kOptL, true, Flag::Alternate)},
         {kOptL}},
        {"explicit right shift down replaces control",
         {kCtrlL},
         0,
         kShiftR,
         true,
         {flagsChanged(kCtrlL, false, 0), flagsChanged(kShiftR, true, Flag::Shift)},
         {kShiftR}},
        {"explicit key down already held", {kShiftR}, 1, kShiftR, true, {}, {kShiftR}},
        {"explicit key down while its twin is held",
         {kShiftL},
         0,
         kShiftR,
         true,
         {flagsChanged(kShiftR, true, Flag::Shift)},
         {kShiftL, kShiftR}},
        {"explicit up keeps the twin",
         {kShiftL, kShiftR},
         1,
         kShiftR,
         false,
         {flagsChanged(kShiftR, false, Flag::Shift)},
         {kShiftL}},
        {"explicit up of the only key is not pressed again",
         {kShiftR},
         1,
         kShiftR,
         false,
         {flagsChanged(kShiftR, false, 0)},
         {}},
        {"explicit up released once",
         {kShiftR},
         0,
         kShiftR,
         false,
         {flagsChanged(kShiftR, false, 0)},
         {}},
        {"explicit up of a key not held drops its modifier", {}, 8, kCmdR, false, {}, {}},
        {"explicit up drops only its own modifier", {kCtrlL}, 10, kCmdR, false, {}, {kCtrlL}},
        {"non-modifier explicit key changes nothing",
         {},
         1,
         0,
         true,
         {flagsChanged(kShiftL, true, Flag::Shift)},
         {kShiftL}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.held.heldModifiers = c.heldBefore;
        pokelet::reconcileModifiers(h.platform, {1}, h.held, c.bits, c.explicitKey, c.down);
        std::vector<LogEntry> expected;
        for (const Event& e : c.posted) {
            expected.push_back(posted(e));
        }
        EXPECT_EQ(h.platform.log, expected) << c.what;
        EXPECT_EQ(h.held.heldModifiers, c.heldAfter) << c.what;
    }
}

struct FailureCase {
    const char* what;
    std::set<std::uint16_t> heldBefore;
    int bits;
    // Number of the event creation that fails; 2 lets the first event through.
    int failAt;
    std::vector<Event> posted;
    std::set<std::uint16_t> heldAfter;
};

TEST(ReconcileModifiers, StopsAtTheFailingEventKeepingItsSetChange) {
    // The held set changes before the event is created, and a failure ends the call. With 59 held
    // and mask 8, the release of 59 is posted, then the press of 55 fails with 55 already in the
    // set.
    const FailureCase cases[] = {
        // The failed release is already out of the set; 56 is not touched.
        {"first release fails", {kShiftL, kCmdL}, 0, 1, {}, {kShiftL}},
        {"second release fails",
         {kShiftL, kCmdL},
         0,
         2,
         {flagsChanged(kCmdL, false, Flag::Shift)},
         {}},
        // The failed press is already in the set; command is never pressed.
        {"first press fails", {}, 9, 1, {}, {kShiftL}},
        {"press after release fails", {kCtrlL}, 8, 2, {flagsChanged(kCtrlL, false, 0)}, {kCmdL}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.held.heldModifiers = c.heldBefore;
        h.platform.failEventCreationAt = c.failAt;
        try {
            pokelet::reconcileModifiers(h.platform, {1}, h.held, c.bits, std::nullopt, false);
            // Not fatal, so the log and the held set are still compared when no exception comes.
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const pokelet::HelperError& e) {
            EXPECT_EQ(e.code, "event_create_failed") << c.what;
        }
        std::vector<LogEntry> expected;
        for (const Event& e : c.posted) {
            expected.push_back(posted(e));
        }
        EXPECT_EQ(h.platform.log, expected) << c.what;
        EXPECT_EQ(h.held.heldModifiers, c.heldAfter) << c.what;
    }
}

TEST(KeyboardEvent, CarriesExactlyTheGivenFlagsRepeatAndText) {
    struct Case {
        std::uint16_t code;
        bool down;
        std::string text;
        int bits;
        bool repeated;
        Event expected;
    };
    // Mask 5 becomes 0xA0000, shift plus option. Mask 24 gives just 0x100000, as its bit 16 adds
    // no flag. UTF-8 text is posted as UTF-16, so the emoji becomes the surrogate pair D83D DE00.
    const Case cases[] = {
        {0, true, "", 0, false, keyEvent(0, true)},
        {0, true, "a", 5, false, keyEvent(0, true, 0xA0000, u"a")},
        {0, true, "a", 0, true, keyEvent(0, true, 0, u"a", 1)},
        {14, false, "é", 0, false, keyEvent(14, false, 0, u"é")},
        {0, true, "😀", 0, false, keyEvent(0, true, 0, u"\xD83D\xDE00")},
        {40, true, "", 24, false, keyEvent(40, true, 0x100000)},
    };
    for (const auto& c : cases) {
        Harness h;
        pokelet::keyboardEvent(h.platform, {1}, c.code, c.down, c.text, c.bits, c.repeated);
        EXPECT_EQ(h.platform.log, std::vector<LogEntry>{posted(c.expected)}) << c.text;
    }
    // A failed creation has to surface as an exception with nothing logged, so the caller can tell
    // a lost key from a posted one.
    Harness failing;
    failing.platform.failEventCreationAt = 1;
    EXPECT_THROW(pokelet::keyboardEvent(failing.platform, {1}, 0, true, "a"), pokelet::HelperError);
    EXPECT_TRUE(failing.platform.log.empty());
}

}  // namespace
}  // namespace pokelet_test
