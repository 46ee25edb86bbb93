// SPDX-License-Identifier: Apache-2.0
#include "peerlet/inventory.h"

#include <gtest/gtest.h>

#include "tests/support/fake_capture_platform.h"

namespace peerlet {
namespace {

using nlohmann::json;
using test_support::FakeCapturePlatform;

// Checks how inventory() turns a moment of the fake platform into a plan of process identities and
// excluded process ids. The calls run in a fixed order: the permission, the shareable content,
// then the window list if some window is an orphan, meaning that it has no owner among the listed
// applications. Owners found in that list become further process records beside those of the
// applications, and both feed the plan. The builders below make the snapshot and the window list
// entries, so a test states just what differs.
constexpr std::int32_t kHost = 4000;

Application app(std::int32_t pid, std::string bundle, std::string name) {
    return {pid, std::move(bundle), std::move(name)};
}

Window window(std::uint32_t id, std::optional<Application> owner) {
    return {id, std::move(owner)};
}

// A null argument leaves its key out altogether, which is how the cases for missing fields are
// built. Other values go in unchecked, so an entry can carry text or a fraction where a whole
// number belongs.
json entry(json number, json pid, json name) {
    json e = json::object();
    if (!number.is_null())
        e[kWindowNumber] = number;
    if (!pid.is_null())
        e[kWindowOwnerPID] = pid;
    if (!name.is_null())
        e[kWindowOwnerName] = name;
    return e;
}

// The record expected from a window list entry: the list supplies a process id and perhaps a name,
// so the other fields keep their defaults.
ProcessRecord owner(std::int32_t pid, std::optional<std::string> name) {
    ProcessRecord r;
    r.pid = pid;
    r.scName = std::move(name);
    return r;
}

// Two applications and one window (number 9) that neither of them owns.
FakeCapturePlatform::Moment oneOrphan(json windowList) {
    FakeCapturePlatform::Moment moment;
    // Window 9 alone makes inventory() ask for the window list. Window 1 has a listed owner, so a
    // list entry about it must add nothing.
    moment.content = ShareableContent{
        {{1, 1920, 1080, {0, 0, 1920, 1080}}},
        {app(100, "com.example.editor", "Editor"), app(200, "com.example.mail", "Mail")},
        {window(1, app(100, "com.example.editor", "Editor")), window(9, std::nullopt)},
    };
    moment.windowList = std::move(windowList);
    return moment;
}

TEST(InventoryTest, WithoutScreenRecordingNothingElseIsAsked) {
    FakeCapturePlatform platform;
    platform.screenRecording = {false};
    // Returning normally reaches FAIL, and an exception of another type leaves the test and fails
    // it too, so the one way to pass is a CaptureFailure with this code.
    try {
        inventory(platform);
        FAIL() << "expected a failure";
    } catch (const CaptureFailure& failure) {
        EXPECT_EQ(failure.code, "permission_missing:screenRecording");
    }
    EXPECT_EQ(platform.calls, std::vector<std::string>{"preflight"});
}

TEST(InventoryTest, ServiceErrorPassesThroughUnchanged) {
    FakeCapturePlatform platform;
    // Without content the fake's snapshot request fails. The exception must arrive as a
    // PlatformError, not turned into a capture code.
    platform.moments[0].content.reset();
    EXPECT_THROW(inventory(platform), PlatformError);
}

TEST(InventoryTest, WithoutOrphansTheWindowListIsNotAskedAndAppsArePlannedInOrder) {
    FakeCapturePlatform platform;
    // The applications are listed out of numeric order so that the call log can show whose order
    // is followed. Application 100 has an empty bundle id and name, which must not exclude it or
    // drop it from the plan. Both windows have listed owners, so neither is an orphan.
    platform.moments[0].content = ShareableContent{
        {},
        {app(300, "now.quorvane.helper", "Q"), app(100, "", ""), app(kHost, "x", "Host")},
        {window(1, app(100, "", "")), window(2, app(300, "now.quorvane.helper", "Q"))},
    };
    platform.moments[0].windowList = json::array({entry(1, 100, "Editor")});

    const Inventory result = inventory(platform);

    EXPECT_TRUE(result.orphanOwners.empty());
    EXPECT_EQ(platform.count("windowList"), 0);
    // The lookups run 300, 100, 4000, as in the snapshot. The set and map checked below sort their
    // keys and could not show this.
    EXPECT_EQ(platform.calls,
              (std::vector<std::string>{"preflight", "shareableContent", "runningApplication 300",
                                        "runningApplication 100",
                                        "runningApplication " + std::to_string(kHost)}));
    // The host (the parent process) and the host's helper are excluded.
    EXPECT_EQ(result.plan.excludedPIDs, (std::set<std::int32_t>{300, kHost}));
    // An identity joins four fields with bars. For 300 the first is the bundle id and the third
    // the name; the last, the path, is empty because the fake has no running application for it.
    // With nothing known, 100 still gets the three bars.
    EXPECT_EQ(result.plan.identities,
              (std::map<std::int32_t, std::string>{
                  {100, "|||"}, {300, "now.quorvane.helper||Q|"}, {kHost, "x||Host|"}}));
    ASSERT_TRUE(result.content);
    EXPECT_EQ(result.content->applications.size(), 3u);
}

TEST(InventoryTest, RecordTakesProcessFieldsFromTheRunningApplication) {
    struct Case {
        const char* name;
        std::optional<RunningApplication> running;
        std::optional<std::string> runningBundleId, localizedName, path;
    };
    const std::vector<Case> cases{
        {"process ended", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"bundle wins over executable",
         RunningApplication{"com.example.editor", "Éditeur", "/Applications/Editor.app",
                            "/Applications/Editor.app/Contents/MacOS/Editor"},
         "com.example.editor", "Éditeur", "/Applications/Editor.app"},
        {"executable when no bundle",
         RunningApplication{std::nullopt, std::nullopt, std::nullopt, "/usr/bin/tool"},
         std::nullopt, std::nullopt, "/usr/bin/tool"},
        {"no location at all", RunningApplication{"b", "n", std::nullopt, std::nullopt}, "b", "n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        FakeCapturePlatform platform;
        // Leaving process 42 out of the fake's running applications stands for a process that
        // ended after the snapshot was taken.
        if (c.running) {
            platform.moments[0].running[42] = *c.running;
        }
        // Empty strings go in as the snapshot's bundle id and name and must come out as empty
        // strings, not as absent values. The running application's own values land in separate
        // fields and do not replace them.
        const ProcessRecord r = record(platform, 42, std::string{}, std::string{});
        EXPECT_EQ(r.pid, 42) << c.name;
        EXPECT_EQ(r.scBundleId, std::string{}) << c.name;
        EXPECT_EQ(r.scName, std::string{}) << c.name;
        EXPECT_EQ(r.runningBundleId, c.runningBundleId) << c.name;
        EXPECT_EQ(r.localizedName, c.localizedName) << c.name;
        EXPECT_EQ(r.path, c.path) << c.name;
    }
}

TEST(InventoryTest, WindowListOfAnUnexpectedShapeGivesNoOwners) {
    // In the mixed array the first entry is usable and would name process 500, yet no owner is
    // expected: one element that is not a dictionary discredits the whole list.
    const std::vector<std::pair<const char*, std::optional<json>>> cases{
        {"missing", std::nullopt},
        {"null", json(nullptr)},
        {"object", json{{kWindowNumber, 9}, {kWindowOwnerPID, 500}}},
        {"string", json("windows")},
        {"number", json(9)},
        {"array with a non-dictionary", json::array({entry(9, 500, "Q"), json::array({9, 500})})},
        {"array of strings", json::array({"9", "500"})},
    };
    for (const auto& [name, list] : cases) {
        FakeCapturePlatform platform;
        platform.moments = {oneOrphan(list.value_or(json()))};
        if (!list) {
            platform.moments[0].windowList.reset();
        }
        const Inventory result = inventory(platform);
        // The list was asked for, so the missing owners come from its shape and not from a skipped
        // query.
        EXPECT_EQ(platform.count("windowList"), 1) << name;
        EXPECT_TRUE(result.orphanOwners.empty()) << name;
    }
}

TEST(InventoryTest, WindowListEntriesWithoutUsableNumbersAreSkipped) {
    struct Case {
        const char* name;
        json entry;
        std::optional<ProcessRecord> expected;
    };
    // A float counts if it is whole, so 9.0 matches window 9 and 9.5 does not. The number past 32
    // bits is 4294967305, which would become 9 if it were cut to 32 bits, and 2147483648 is one
    // more than a signed 32-bit process id can hold. A bad name costs just the name, while a bad
    // window number or owner costs the entry.
    const std::vector<Case> cases{
        {"usable", entry(9, 500, "Quorvane"), owner(500, "Quorvane")},
        {"whole float number", entry(9.0, 500.0, "Q"), owner(500, "Q")},
        {"owner name missing", entry(9, 500, nullptr), owner(500, std::nullopt)},
        {"owner name not a string", entry(9, 500, 17), owner(500, std::nullopt)},
        {"another window", entry(1, 500, "Q"), std::nullopt},
        {"number missing", entry(nullptr, 500, "Q"), std::nullopt},
        {"number as text", entry("9", 500, "Q"), std::nullopt},
        {"number negative", entry(-9, 500, "Q"), std::nullopt},
        {"number past 32 bits", entry(9 + (1LL << 32), 500, "Q"), std::nullopt},
        {"number fractional", entry(9.5, 500, "Q"), std::nullopt},
        {"number boolean", entry(true, 500, "Q"), std::nullopt},
        {"owner missing", entry(9, nullptr, "Q"), std::nullopt},
        {"owner as text", entry(9, "500", "Q"), std::nullopt},
        {"owner past 32 bits", entry(9, 2147483648LL, "Q"), std::nullopt},
        {"owner fractional", entry(9, 500.5, "Q"), std::nullopt},
    };
    for (const auto& c : cases) {
        FakeCapturePlatform platform;
        platform.moments = {oneOrphan(json::array({c.entry}))};
        const Inventory result = inventory(platform);
        if (c.expected) {
            // Stops the test on a wrong size, since the next line reads element 0.
            ASSERT_EQ(result.orphanOwners.size(), 1u) << c.name;
            const ProcessRecord& got = result.orphanOwners[0];
            EXPECT_EQ(got.pid, c.expected->pid) << c.name;
            // The window list carries no bundle id, so the field is absent rather than empty.
            EXPECT_EQ(got.scBundleId, std::nullopt) << c.name;
            EXPECT_EQ(got.scName, c.expected->scName) << c.name;
        } else {
            EXPECT_TRUE(result.orphanOwners.empty()) << c.name;
        }
    }
}

TEST(InventoryTest, OrphanOwnersFollowTheWindowListAndAreNotMerged) {
    FakeCapturePlatform platform;
    FakeCapturePlatform::Moment moment;
    // Window 7 belongs to an application that the snapshot does not list;
    // windows 8 and 9 belong to none. Process 500 owns two of them.
    moment.content = ShareableContent{
        {},
        {app(100, "com.example.editor", "Editor")},
        {window(7, app(600, "com.example.gone", "Gone")), window(8, std::nullopt),
         window(9, std::nullopt), window(1, app(100, "com.example.editor", "Editor"))},
    };
    // Read in this order the orphans give 500, 600, 500, with window 1 skipped because its owner
    // is listed. The snapshot's order, 7, 8, 9, would give 600, 500, 500 instead.
    moment.windowList = json::array({entry(9, 500, "Shade"), entry(1, 100, "Editor"),
                                     entry(7, 600, "Gone"), entry(8, 500, "Shade")});
    moment.running[500] = RunningApplication{std::nullopt, "Shade", std::nullopt, "/opt/shade"};
    platform.moments = {moment};

    const Inventory result = inventory(platform);

    ASSERT_EQ(result.orphanOwners.size(), 3u);
    EXPECT_EQ(result.orphanOwners[0].pid, 500);
    EXPECT_EQ(result.orphanOwners[1].pid, 600);
    EXPECT_EQ(result.orphanOwners[2].pid, 500);
    EXPECT_EQ(result.orphanOwners[0].identity(), result.orphanOwners[2].identity());
    EXPECT_EQ(result.orphanOwners[0].identity(), "||Shade|/opt/shade");
    // The plan is keyed by process: 100, 500 and 600. The two records of 500 agree in identity, so
    // the repeat does not exclude it.
    EXPECT_EQ(result.plan.identities.size(), 3u);
    EXPECT_TRUE(result.plan.excludedPIDs.empty());
}

TEST(InventoryTest, WithoutApplicationsEveryWindowIsAnOrphan) {
    FakeCapturePlatform platform;
    FakeCapturePlatform::Moment moment;
    // Window 1 does name an owner, but with no applications listed that owner counts as unlisted,
    // just like the absent owner of window 2.
    moment.content = ShareableContent{{}, {}, {window(1, app(100, "a", "A")), window(2, {})}};
    moment.windowList = json::array({entry(1, 100, "A"), entry(2, 200, "B")});
    platform.moments = {moment};

    const Inventory result = inventory(platform);

    ASSERT_EQ(result.orphanOwners.size(), 2u);
    EXPECT_EQ(result.orphanOwners[0].pid, 100);
    EXPECT_EQ(result.orphanOwners[1].pid, 200);
}

TEST(InventoryTest, AnApplicationThatAlsoOwnsAnOrphanWithAnotherIdentityIsExcluded) {
    FakeCapturePlatform platform;
    // Window 9 has no owning application, but the window server says process
    // 100, a listed application, owns it: its owner record lacks the bundle id
    // and so differs in identity from the application's record.
    platform.moments = {oneOrphan(json::array({entry(9, 100, "Editor")}))};

    const Inventory result = inventory(platform);

    ASSERT_EQ(result.orphanOwners.size(), 1u);
    EXPECT_EQ(result.plan.excludedPIDs, std::set<std::int32_t>{100});
    // The plan holds one identity for a process, here that of the orphan's owner, without the
    // bundle id that the application's own record has.
    EXPECT_EQ(result.plan.identities.at(100), "||Editor|");
}

TEST(InventoryTest, HiddenOwnersOfOrphansAreExcludedFromThePlan) {
    FakeCapturePlatform platform;
    platform.moments = {oneOrphan(json::array({entry(9, 700, "Quorvane Helper")}))};

    const Inventory result = inventory(platform);

    // The name alone excludes this process, which is in no application list and has no bundle id.
    // Owners of orphans pass through the same exclusion as applications.
    EXPECT_EQ(result.plan.excludedPIDs, std::set<std::int32_t>{700});
}

TEST(InventoryTest, ParentProcessBelowTwoFailsAfterThePlatformWasAsked) {
    FakeCapturePlatform platform;
    // On Unix-like systems process 1 is commonly the parent of a process whose real parent has
    // ended, so the id does not point to a host that could be excluded.
    platform.parentPID = 1;
    try {
        inventory(platform);
        FAIL() << "expected a failure";
    } catch (const CaptureFailure& failure) {
        EXPECT_EQ(failure.code, "capture_failed");
    }
    // The parent is checked after the snapshot was requested, so this failure does not save that
    // call.
    EXPECT_EQ(platform.count("shareableContent"), 1);
}

}  // namespace
}  // namespace peerlet
