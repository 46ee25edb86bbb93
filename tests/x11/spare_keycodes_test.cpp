// SPDX-License-Identifier: Apache-2.0
// The spare-keycode planner of the input backend, without a server and with
// a clock of the test's own: which keycode carries which character, when a
// keycode may take another, and when the keymap may be restored.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "pokelet/x11/spare_keycodes.h"

namespace {

using namespace pokelet::x11;
using std::chrono::milliseconds;

// Keysyms of characters a keymap usually lacks.
constexpr Keysym Alpha = 0x10003b1, Beta = 0x10003b2, Gamma = 0x10003b3, Delta = 0x10003b4;

// The test's clock: milliseconds after an arbitrary start.
const SteadyTime T0 = SteadyTime{} + std::chrono::hours(1);
SteadyTime at(int ms) {
    return T0 + milliseconds(ms);
}

// A batch typed at `ms`: assigned and its keys released at that time.
struct Typed {
    std::set<Keysym> batch;
    int ms = 0;
};

std::vector<Keysym> inOrder(const std::set<Keysym>& keysyms) {
    return {keysyms.begin(), keysyms.end()};
}

SpareKeycodes plannerAfter(const std::vector<Keycode>& spare, const std::vector<Typed>& history) {
    SpareKeycodes planner;
    planner.setSpare(spare);
    for (const auto& t : history) {
        planner.assign(inOrder(t.batch), at(t.ms));
        planner.used(t.batch, at(t.ms));
    }
    return planner;
}

using Rows = std::map<Keycode, SpareRow>;

TEST(SpareKeycodes, FillsEveryPlaceBeforeReusingOneAndReusesOnlyOnceSettled) {
    struct Case {
        const char* name;
        std::vector<Keycode> spare;
        std::vector<Typed> history;
        std::set<Keysym> batch;
        int nowMs = 0;
        Rows rows;
        std::optional<int> lastUseMs;  // of the places reused that may need a wait
    };
    const int settle = static_cast<int>(LoadedReuseSettle.count());
    const Case cases[] = {
        {"plain levels first, ascending; Shift repeats a lone keysym",
         {201, 200, 202},
         {},
         {Alpha, Beta},
         0,
         {{200, {Alpha, Alpha}}, {201, {Beta, Beta}}},
         std::nullopt},
        {"shifted levels once every plain level is taken",
         {200, 201},
         {},
         {Alpha, Beta, Gamma},
         0,
         {{200, {Alpha, Gamma}}, {201, {Beta, Beta}}},
         std::nullopt},
        {"a keysym in place keeps it; a new one takes an empty place",
         {200, 201},
         {{{Alpha}, 0}},
         {Alpha, Beta},
         5,
         {{201, {Beta, Beta}}},
         std::nullopt},
        {"the shifted level of a keycode in use is an empty place",
         {200, 201},
         {{{Alpha, Beta}, 0}},
         {Gamma},
         1,
         {{200, {Alpha, Gamma}}},
         std::nullopt},
        {"nothing to change for keysyms all in place",
         {200, 201},
         {{{Alpha, Beta}, 0}},
         {Beta, Alpha},
         5,
         {},
         std::nullopt},
        {"with every place taken, the one typed with longest ago goes",
         {200},
         {{{Alpha}, 0}, {{Beta}, 10}},
         {Gamma},
         10 + settle,
         {{200, {Gamma, Beta}}},
         std::nullopt},
        {"a reuse names the place's last event, for the caller to wait on",
         {200},
         {{{Alpha}, 0}, {{Beta}, 10}},
         {Gamma},
         20,
         {{200, {Gamma, Beta}}},
         0},
        {"the wait is for the latest of the places reused",
         {200},
         {{{Alpha}, 0}, {{Beta}, 10}},
         {Gamma, Delta},
         20,
         {{200, {Gamma, Delta}}},
         10},
        {"a place typed with just under the loaded settle ago may still need a wait",
         {200},
         {{{Alpha}, 0}, {{Beta}, 10}},
         {Gamma},
         settle - 1,
         {{200, {Gamma, Beta}}},
         0},
        {"a place whose keysym the batch needs is not reused",
         {200},
         {{{Alpha}, 0}, {{Beta}, 10}},
         {Alpha, Gamma},
         10 + settle,
         {{200, {Alpha, Gamma}}},
         std::nullopt},
        {"keysyms beyond what fits get no place",
         {200},
         {},
         {Alpha, Beta, Gamma},
         0,
         {{200, {Alpha, Beta}}},
         std::nullopt},
        {"no spare keycodes, no place", {}, {}, {Alpha}, 0, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpareKeycodes planner = plannerAfter(c.spare, c.history);
        SpareAssignment got = planner.assign(inOrder(c.batch), at(c.nowMs));
        EXPECT_EQ(got.rows, c.rows);
        std::optional<SteadyTime> lastUse;
        if (c.lastUseMs) {
            lastUse = at(*c.lastUseMs);
        }
        EXPECT_EQ(got.lastUse, lastUse);
        // What was assigned is where the planner says it is.
        for (const auto& [keycode, row] : c.rows) {
            EXPECT_TRUE(planner.borrowed(keycode));
            EXPECT_EQ(planner.placeOf(row[0]), (SparePlace{keycode, 0}));
            if (row[1] != row[0]) {
                EXPECT_EQ(planner.placeOf(row[1]), (SparePlace{keycode, 1}));
            }
        }
    }
}

// Places borrowed for a whole text ahead of its chunks: a place not typed
// with yet is reused before one that was, and without a wait, since no
// client has an event of it.
TEST(SpareKeycodes, APlaceNotYetTypedWithIsReusedFirstAndAtOnce) {
    SpareKeycodes planner;
    planner.setSpare({200});
    planner.assign({Alpha, Beta}, at(0));
    planner.used({Alpha}, at(1));
    SpareAssignment got = planner.assign({Gamma}, at(2));
    EXPECT_EQ(got.rows, (Rows{{200, {Alpha, Gamma}}}));
    EXPECT_FALSE(got.lastUse);
}

// Before a text's first chunk, only places that need no wait are taken, in
// the order of the text, so that its first characters never wait for
// places its later ones need.
TEST(SpareKeycodes, PlacesTakenAheadOfATextNeverNeedAWait) {
    struct Case {
        const char* name;
        std::vector<Typed> history;
        std::vector<Keysym> text;
        int nowMs = 0;
        Rows rows;
    };
    const int settle = static_cast<int>(LoadedReuseSettle.count());
    const Case cases[] = {
        {"empty places, to the first characters of the text",
         {},
         {Gamma, Alpha, Beta},
         0,
         {{200, {Gamma, Alpha}}}},
        {"no place typed with more recently than any settle",
         {{{Alpha, Beta}, 0}},
         {Gamma},
         settle - 1,
         {}},
        {"a place typed with longer ago than any settle",
         {{{Alpha, Beta}, 0}},
         {Gamma},
         settle,
         {{200, {Gamma, Beta}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpareKeycodes planner = plannerAfter({200}, c.history);
        SpareAssignment got = planner.assign(c.text, at(c.nowMs), SpareKeycodes::Waiting::Never);
        EXPECT_EQ(got.rows, c.rows);
        EXPECT_FALSE(got.lastUse);
    }
    // A place borrowed but not yet typed with is free at once.
    SpareKeycodes planner;
    planner.setSpare({200});
    planner.assign({Alpha, Beta}, at(0));
    planner.used({Alpha}, at(1));
    EXPECT_EQ(planner.assign({Gamma}, at(2), SpareKeycodes::Waiting::Never).rows,
              (Rows{{200, {Alpha, Gamma}}}));
}

// How long a place waits after its last event: long enough on an idle
// machine for a client that reads 40 ms late, as long as measured under
// load when the machine was busy all along or its load is unknown.
TEST(SpareKeycodes, AReusedPlaceWaitsLongerTheBusierTheMachineWas) {
    struct Case {
        const char* name;
        std::optional<double> stallShare;
        std::chrono::microseconds wait;
    };
    const Case cases[] = {
        {"no task waited for a CPU", 0.0, IdleReuseSettle},
        {"some task always waited", 1.0, LoadedReuseSettle},
        {"half of the time", 0.5, (IdleReuseSettle + LoadedReuseSettle) / 2},
        {"unknown load", std::nullopt, LoadedReuseSettle},
        {"shares out of range are clamped", 7.0, LoadedReuseSettle},
        {"negative shares are clamped", -1.0, IdleReuseSettle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reuseAllowedAt(at(10), c.stallShare), at(10) + c.wait);
    }
    EXPECT_GT(IdleReuseSettle, std::chrono::milliseconds(40));
}

TEST(SpareKeycodes, KeycodesInUseStaySpareAcrossAKeymapReload) {
    SpareKeycodes planner = plannerAfter({200, 201}, {{{Alpha}, 0}});
    // The server's keymap now has a keysym on 200: it is no longer free.
    planner.setSpare({201});
    EXPECT_EQ(planner.capacity(), 4u);
    EXPECT_EQ(planner.placeOf(Alpha), (SparePlace{200, 0}));
    EXPECT_EQ(planner.assign({Beta}, at(5)).rows, (Rows{{201, {Beta, Beta}}}));
}

TEST(SpareKeycodes, TheKeymapGoesBackOnceEveryClientCanHaveReadTheLastEvent) {
    struct Case {
        const char* name;
        std::vector<Typed> history;
        std::set<Keysym> borrowedNotTyped;
        int borrowedAtMs = 0;
        std::optional<int> dueAfterLastMs;
    };
    const Case cases[] = {
        {"nothing borrowed, nothing to give back", {}, {}, 0, std::nullopt},
        {"after the last event of any place", {{{Alpha}, 30}, {{Beta}, 10}}, {}, 0, 30},
        {"a place never typed with counts from its borrowing", {{{Alpha}, 30}}, {Beta}, 40, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpareKeycodes planner = plannerAfter({200, 201}, c.history);
        if (!c.borrowedNotTyped.empty()) {
            planner.assign(inOrder(c.borrowedNotTyped), at(c.borrowedAtMs));
        }
        std::optional<SteadyTime> due;
        if (c.dueAfterLastMs) {
            due = at(*c.dueAfterLastMs) + RestoreSettleTime;
        }
        EXPECT_EQ(planner.restoreDue(), due);
    }
    // Long enough for a client that reads its events 40 ms late.
    EXPECT_GT(RestoreSettleTime, std::chrono::milliseconds(40) + LoadedReuseSettle);
}

TEST(SpareKeycodes, RestoringGivesBackEveryKeycodeAndStartsAfresh) {
    SpareKeycodes planner = plannerAfter({200, 201, 202}, {{{Alpha, Beta}, 0}});
    EXPECT_EQ(planner.restore(), (std::vector<Keycode>{200, 201}));
    EXPECT_FALSE(planner.restoreDue());
    EXPECT_FALSE(planner.placeOf(Alpha));
    EXPECT_FALSE(planner.borrowed(200));
    EXPECT_EQ(planner.restore(), std::vector<Keycode>{});
    planner.assign({Gamma}, at(100));
    planner.used({Gamma}, at(100));
    EXPECT_EQ(planner.placeOf(Gamma), (SparePlace{200, 0}));
    EXPECT_EQ(planner.restoreDue(), at(100) + RestoreSettleTime);
}

TEST(SpareKeycodes, TextIsSplitIntoRunsThatFitTheSpareKeycodes) {
    struct Case {
        const char* name;
        std::vector<Keysym> remapKeysyms;
        std::size_t capacity;
        std::vector<std::size_t> ends;
    };
    constexpr Keysym Own = NoSymbol;  // a character on a key of its own
    const Case cases[] = {
        {"no text", {}, 4, {}},
        {"keymap characters only, no spare keycodes", {Own, Own, Own}, 0, {3}},
        {"everything fits", {Alpha, Own, Beta, Alpha}, 2, {4}},
        {"a repeated keysym needs no second keycode", {Alpha, Alpha, Alpha, Beta}, 1, {3, 4}},
        {"a run ends before the keysym that does not fit",
         {Alpha, Beta, Own, Gamma, Alpha},
         2,
         {3, 5}},
        {"a character needing a keycode when there is none stands alone",
         {Own, Alpha, Own},
         0,
         {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(batchEnds(c.remapKeysyms, c.capacity), c.ends);
    }
}

// A keycode another client remapped is lost: its characters move to another
// place, it is not spare even when the keymap is read again, and it is not
// among the keycodes given back.
TEST(SpareKeycodes, ALostKeycodeIsNeitherUsedNorGivenBack) {
    SpareKeycodes planner = plannerAfter({200, 201}, {{{Alpha, Beta}, 0}});
    ASSERT_EQ(planner.placeOf(Alpha), (SparePlace{200, 0}));
    planner.lose(200);
    planner.setSpare({201});
    EXPECT_FALSE(planner.borrowed(200));
    EXPECT_EQ(planner.capacity(), 2U);
    EXPECT_EQ(planner.placeOf(Alpha), std::nullopt);
    EXPECT_EQ(planner.assign({Alpha}, at(1000)).rows, (Rows{{201, {Beta, Alpha}}}));
    EXPECT_EQ(planner.restore(), std::vector<Keycode>{201});
}

}  // namespace
