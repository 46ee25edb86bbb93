// SPDX-License-Identifier: Apache-2.0
// The spare-keycode planner of the input backend, without a server and with
// a clock of the test's own: which keycode carries which character, when a
// keycode may take another, and when the keymap may be restored.
#include <gtest/gtest.h>

#include <optional>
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

SpareKeycodes plannerAfter(const std::vector<Keycode>& spare, const std::vector<Typed>& history) {
    SpareKeycodes planner;
    planner.setSpare(spare);
    for (const auto& t : history) {
        planner.assign(t.batch, at(t.ms));
        planner.used(t.batch, at(t.ms));
    }
    return planner;
}

TEST(SpareKeycodes, AssignsFreeKeycodesThenEvictsTheLeastRecentlyUsedOnceSettled) {
    struct Case {
        const char* name;
        std::vector<Keycode> spare;
        std::vector<Typed> history;
        std::set<Keysym> batch;
        int nowMs = 0;
        std::map<Keycode, Keysym> changes;
        std::optional<int> notBeforeMs;
    };
    const Case cases[] = {
        {"free keycodes in the order the keymap lists them",
         {201, 200, 202},
         {},
         {Alpha, Beta},
         0,
         {{201, Alpha}, {200, Beta}},
         std::nullopt},
        {"a keysym already on a keycode keeps it",
         {200, 201},
         {{{Alpha}, 0}},
         {Alpha, Beta},
         5,
         {{201, Beta}},
         std::nullopt},
        {"nothing to change for keysyms all in place",
         {200, 201},
         {{{Alpha, Beta}, 0}},
         {Beta, Alpha},
         5,
         {},
         std::nullopt},
        {"a full set evicts the keycode used longest ago",
         {200, 201},
         {{{Alpha}, 0}, {{Beta}, 10}},
         {Gamma},
         100,
         {{200, Gamma}},
         std::nullopt},
        {"an eviction waits until its keycode has settled",
         {200, 201},
         {{{Alpha}, 0}, {{Beta}, 10}},
         {Gamma},
         20,
         {{200, Gamma}},
         50},
        {"the wait is for the latest of the evicted keycodes",
         {200, 201},
         {{{Alpha}, 0}, {{Beta}, 10}},
         {Gamma, Delta},
         20,
         {{200, Gamma}, {201, Delta}},
         60},
        {"a keycode whose keysym the batch needs is not evicted",
         {200, 201},
         {{{Alpha}, 0}, {{Beta}, 10}},
         {Alpha, Gamma},
         100,
         {{201, Gamma}},
         std::nullopt},
        {"keysyms beyond what fits get no keycode",
         {200},
         {},
         {Alpha, Beta},
         0,
         {{200, Alpha}},
         std::nullopt},
        {"no spare keycodes, no keycode", {}, {}, {Alpha}, 0, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpareKeycodes planner = plannerAfter(c.spare, c.history);
        SpareAssignment got = planner.assign(c.batch, at(c.nowMs));
        EXPECT_EQ(got.changes, c.changes);
        std::optional<SteadyTime> notBefore;
        if (c.notBeforeMs) {
            notBefore = at(*c.notBeforeMs);
        }
        EXPECT_EQ(got.notBefore, notBefore);
        // What was assigned is where the planner says it is.
        for (const auto& [keycode, keysym] : c.changes) {
            EXPECT_EQ(planner.keycodeOf(keysym), keycode);
            EXPECT_EQ(planner.keysymOn(keycode), keysym);
        }
    }
}

TEST(SpareKeycodes, KeycodesInUseStaySpareAcrossAKeymapReload) {
    SpareKeycodes planner = plannerAfter({200, 201}, {{{Alpha}, 0}});
    // The server's keymap now has a keysym on 200: it is no longer free.
    planner.setSpare({201});
    EXPECT_EQ(planner.capacity(), 2u);
    EXPECT_EQ(planner.keycodeOf(Alpha), Keycode{200});
    EXPECT_EQ(planner.assign({Beta}, at(5)).changes, (std::map<Keycode, Keysym>{{201, Beta}}));
}

TEST(SpareKeycodes, TheKeymapIsRestoredOnceEveryClientCanHaveReadTheLastUse) {
    struct Case {
        const char* name;
        int changes;  // distinct keysyms assigned in the request
        int lastUseMs;
        std::optional<int> dueMs;
    };
    const Case cases[] = {
        {"nothing assigned, nothing to restore", 0, 0, std::nullopt},
        {"one change: the base settle time", 1, 30, 50},
        {"up to sixteen changes: the base settle time", 16, 30, 50},
        {"more changes: a millisecond each beyond sixteen", 20, 30, 54},
        {"many changes: at most the longest settle time", 500, 30, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Keycode> spare;
        for (int i = 0; i < c.changes; ++i) {
            spare.push_back(static_cast<Keycode>(i % 256));
        }
        // One new keysym per batch; beyond 100 keycodes they are evicted
        // and given again, as in a long text.
        spare.resize(std::min<std::size_t>(spare.size(), 100));
        std::vector<Typed> history;
        for (int i = 0; i < c.changes; ++i) {
            history.push_back({{static_cast<Keysym>(0x1000400 + i)}, c.lastUseMs - 1});
        }
        if (!history.empty()) {
            history.back().ms = c.lastUseMs;
        }
        SpareKeycodes planner = plannerAfter(spare, history);
        std::optional<SteadyTime> due;
        if (c.dueMs) {
            due = at(*c.dueMs);
        }
        EXPECT_EQ(planner.restoreDue(), due);
    }
}

TEST(SpareKeycodes, RestoringGivesBackEveryKeycodeAndStartsAfresh) {
    SpareKeycodes planner = plannerAfter({200, 201, 202}, {{{Alpha, Beta}, 0}});
    EXPECT_EQ(planner.restore(), (std::vector<Keycode>{200, 201}));
    EXPECT_FALSE(planner.restoreDue());
    EXPECT_FALSE(planner.keycodeOf(Alpha));
    EXPECT_FALSE(planner.keysymOn(200));
    EXPECT_EQ(planner.restore(), std::vector<Keycode>{});
    // The count of changes starts again: one change settles in the base time.
    planner.assign({Gamma}, at(100));
    planner.used({Gamma}, at(100));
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

}  // namespace
