// SPDX-License-Identifier: Apache-2.0
#include "peerlet/policy.h"

#include <gtest/gtest.h>

namespace {

using peerlet::CapturePlan;
using peerlet::ProcessRecord;
namespace CapturePolicy = peerlet::CapturePolicy;

// Both differ from the pid 1 used in the table of records below, so a verdict there comes from the
// rules and not from a matching process id.
constexpr std::int32_t kOwner = 500;
constexpr std::int32_t kSelf = 600;

// The five empty values are scBundleId, runningBundleId, scName, localizedName and path, in that
// order. The window names are left at their default, an empty list.
ProcessRecord withPid(std::int32_t pid) {
    return {pid, {}, {}, {}, {}, {}};
}

TEST(NormalizedName, FoldsToLowerCaseLettersAndNumbers) {
    // Accented letters survive the folding, while spaces, brackets and punctuation go. A name made
    // only of those folds to an empty string, which must not count as a match for any rule.
    const std::pair<const char*, const char*> cases[] = {
        {"Contrase\u00f1as", "contrase\u00f1as"},
        {"Keychain Access", "keychainaccess"},
        {"1Password 8", "1password8"},
        {"Acceso a Llaveros", "accesoallaveros"},
        {"Bitwarden Helper (GPU)", "bitwardenhelpergpu"},
        {"   ", ""},
        {"\u2014!?", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(CapturePolicy::normalizedName(in), out) << in;
    }
}

// The two sizes are what the loop reports as hiddenApps: 1 for plan_live_records and 5 for
// plan_records. Adding or removing a rule therefore changes the responses as well.
TEST(CapturePolicyTables, HaveTheirRules) {
    EXPECT_EQ(CapturePolicy::hiddenApps().size(), 1u);
    EXPECT_EQ(CapturePolicy::legacyHiddenApps().size(), 5u);
    EXPECT_EQ(CapturePolicy::maxJPEGBytes, 523260u);
}

// Which records each table hides: the password managers only under the
// longer table, the host application under both.
TEST(IsHidden, RecordsUnderBothTables) {
    // The two flags are the expected verdicts under hiddenApps() and legacyHiddenApps(), in that
    // order.
    struct Case {
        const char* what;
        ProcessRecord record;
        bool hiddenLive;
        bool hiddenLegacy;
    };
    // Each kind of field matches in its own way. Bundle ids are compared by prefix after trimming
    // and lower-casing, and a rule's final dot counts: now.quorvanex fails, yet
    // com.apple.keychainaccessx passes. Names are folded first and may contain the rule anywhere,
    // so QUOR-VANE becomes quorvane and matches. Paths ignore case. Trimming a bundle id removes
    // spaces and tabs but not line breaks, unlike the trimming in identity(), which removes both.
    const Case cases[] = {
        {"bitwarden bundle, case and spaces",
         {1, " COM.Bitwarden.Desktop ", {}, {}, {}, {}},
         false,
         true},
        {"running bundle id counts too",
         {1, {}, "com.agilebits.onepassword7", {}, {}, {}},
         false,
         true},
        {"keychain prefix without dot",
         {1, "com.apple.keychainaccessx", {}, {}, {}, {}},
         false,
         true},
        {"spanish keychain name", {1, {}, {}, {}, "Acceso a Llaveros", {}}, false, true},
        {"keychain path",
         {1, {}, {}, {}, {}, "/Applications/Keychain Access.app/Contents/MacOS/Keychain Access"},
         false,
         true},
        {"passwords with tilde", {1, {}, {}, "Contrase\u00f1as", {}, {}}, false, true},
        {"passwords decomposed tilde", {1, {}, {}, "Contrasen\u0303as", {}, {}}, false, true},
        {"passwords without accent", {1, {}, {}, "Contrasenas", {}, {}}, false, true},
        {"helper process name contains rule", {1, {}, {}, "Bitwarden Helper", {}, {}}, false, true},
        {"1password path", {1, {}, {}, {}, {}, "/opt/1Password/1password"}, false, true},
        {"host bundle", {1, "now.quorvane.desktop", {}, {}, {}, {}}, true, true},
        {"host bundle needs the dot", {1, "now.quorvanex", {}, {}, {}, {}}, false, false},
        {"host name folded", {1, {}, {}, "Quorvane Helper (Renderer)", {}, {}}, true, true},
        {"host localized name", {1, {}, {}, {}, "QUOR-VANE", {}}, true, true},
        {"host path upper case",
         {1, {}, {}, {}, {}, "/Applications/QUORVANE.app/Contents"},
         true,
         true},
        {"path is not trimmed", {1, {}, {}, {}, {}, " /quorvane"}, true, true},
        {"bundle line break not trimmed", {1, "\nnow.quorvane.x", {}, {}, {}, {}}, false, false},
        {"bundle tab trimmed", {1, "\tnow.quorvane.x", {}, {}, {}, {}}, true, true},
        {"blank name matches nothing", {1, {}, {}, "   ", {}, {}}, false, false},
        {"ordinary editor",
         {1, "org.gnome.TextEditor", "org.gnome.TextEditor", "Text Editor", "Text Editor",
          "/usr/bin/gnome-text-editor"},
         false,
         false},
        {"no fields", {1, {}, {}, {}, {}, {}}, false, false},
    };
    // Every record is judged under both tables with the same owner and helper ids, so a difference
    // between the two verdicts can only come from the table.
    for (const auto& c : cases) {
        EXPECT_EQ(CapturePolicy::isHidden(c.record, kOwner, CapturePolicy::hiddenApps(), kSelf),
                  c.hiddenLive)
            << c.what;
        EXPECT_EQ(
            CapturePolicy::isHidden(c.record, kOwner, CapturePolicy::legacyHiddenApps(), kSelf),
            c.hiddenLegacy)
            << c.what;
    }
}

TEST(IsHidden, OwnerAndSelfAreAlwaysHidden) {
    // With no rules at all, only the process id can hide a record.
    const std::vector<peerlet::HiddenApp> none;
    EXPECT_TRUE(CapturePolicy::isHidden(withPid(kOwner), kOwner, none, kSelf));
    EXPECT_TRUE(CapturePolicy::isHidden(withPid(kSelf), kOwner, none, kSelf));
    EXPECT_FALSE(CapturePolicy::isHidden(withPid(7), kOwner, none, kSelf));
    EXPECT_TRUE(CapturePolicy::isHidden(withPid(0), 0, none, kSelf));  // no owner check here
}

// The record list is empty, so the refusal cannot depend on what a record holds.
TEST(Plan, RefusesOwnersBelowTwoBeforeLookingAtRecords) {
    for (std::int32_t owner : {1, 0, -5}) {
        try {
            CapturePolicy::plan({}, owner, CapturePolicy::hiddenApps(), kSelf);
            // Reached only when plan() returns without throwing, which would let a bad owner
            // through unnoticed.
            ADD_FAILURE() << owner;
        } catch (const peerlet::CaptureFailure& f) {
            // The loop sends this code as the error of its answer, as for ownerPID 1 in the loop
            // tests.
            EXPECT_EQ(f.code, "capture_failed");
        }
    }
    // 2 is the lowest owner accepted. The owner is excluded only when a record carries its pid, so
    // an empty list gives an empty plan.
    CapturePlan empty = CapturePolicy::plan({}, 2, CapturePolicy::hiddenApps(), kSelf);
    EXPECT_TRUE(empty.excludedPIDs.empty());
    EXPECT_TRUE(empty.identities.empty());
}

TEST(Plan, ExcludesHiddenAndAmbiguousProcessesAndKeepsLastIdentity) {
    // A pid listed twice is ambiguous only if its identities differ. 42 has two bundle ids and is
    // excluded, while 43 repeats itself exactly and stays. 44 spells one name with a composed and
    // a decomposed letter, which counts as the same identity, and that name is not hidden under
    // the table used here.
    std::vector<ProcessRecord> records{
        {42, "a.first", {}, {}, {}, {}},
        {42, "a.second", {}, {}, {}, {}},
        {43, "same", {}, {}, {}, {}},
        {43, "same", {}, {}, {}, {}},
        {44, {}, {}, "Contrase\u00f1as", {}, {}},  // canonically equal identities
        {44, {}, {}, "Contrasen\u0303as", {}, {}},
        {kOwner, {}, {}, {}, {}, {}},
        {7, "now.quorvane.helper", {}, {}, {}, {}},
    };
    CapturePlan p = CapturePolicy::plan(records, kOwner, CapturePolicy::hiddenApps(), kSelf);
    EXPECT_EQ(p.excludedPIDs, (std::set<std::int32_t>{7, 42, kOwner}));
    // Eight records give five pids: 7, 42, 43, 44 and 500. Excluded processes keep an identity
    // too, so a later check can compare them.
    EXPECT_EQ(p.identities.size(), 5u);
    EXPECT_EQ(p.identities.at(42), "a.second|||");
    // A record without any fields still has an identity, made of the separators alone.
    EXPECT_EQ(p.identities.at(kOwner), "|||");
}

TEST(PostCheck, ReportsNewExclusionsAndChangedIdentitiesOnly) {
    // Builds plans by hand instead of through plan(), so exclusions and identities can be varied
    // independently, even in combinations that no record would produce.
    auto planOf = [](std::set<std::int32_t> excluded, std::map<std::int32_t, std::string> ids) {
        return CapturePlan{std::move(excluded), std::move(ids)};
    };
    struct Case {
        const char* what;
        CapturePlan before, after;
        std::optional<std::string> expected;
    };
    // Only growth of the excluded set counts; a pid that leaves it is no reason to report.
    // Identities are compared for pids present in both plans, so a process that starts or ends
    // between them is ignored. The comparison treats the composed and decomposed forms of a letter
    // as equal, so a change of spelling alone raises nothing. An empty result is what the loop
    // reports as ok.
    const Case cases[] = {
        {"newly excluded", planOf({}, {}), planOf({7}, {}), "sensitive_window"},
        {"no longer excluded", planOf({7}, {}), planOf({}, {}), std::nullopt},
        {"identity changed", planOf({1}, {{9, "a|||"}}), planOf({1}, {{9, "b|||"}}),
         "sensitive_window"},
        {"identity canonically equal", planOf({}, {{9, "\u00f1"}}), planOf({}, {{9, "n\u0303"}}),
         std::nullopt},
        {"process started", planOf({}, {}), planOf({}, {{9, "a|||"}}), std::nullopt},
        {"process ended", planOf({}, {{9, "a|||"}}), planOf({}, {}), std::nullopt},
        {"equal", planOf({3}, {{3, "x"}}), planOf({3}, {{3, "x"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CapturePolicy::postCheck(c.before, c.after), c.expected) << c.what;
    }
}

// A process's window names: any one hides it, and between two plans they
// change its identity only when they change whether it is hidden.
TEST(Plan, WindowNamesHideAndChangeIdentityOnlyThroughTheirVerdict) {
    // The pid and the localized name stay fixed, so two of these records can differ only through
    // their window names.
    auto withNames = [](std::vector<std::string> names) {
        ProcessRecord r = withPid(70);
        r.localizedName = "suite";
        r.windowNames = std::move(names);
        return r;
    };
    // Unlike the hand-built plans above, these go through plan(), because the point is what it
    // puts into the identity.
    auto planOf = [](const ProcessRecord& r) {
        return CapturePolicy::plan({r}, kOwner, CapturePolicy::hiddenApps(), kSelf);
    };
    // The hidden name comes second, so a check that stopped at the first name would miss it.
    EXPECT_TRUE(CapturePolicy::isHidden(withNames({"Ledger", "Quorvane"}), kOwner,
                                        CapturePolicy::hiddenApps(), kSelf));
    EXPECT_FALSE(CapturePolicy::isHidden(withNames({"Ledger", "Notes"}), kOwner,
                                         CapturePolicy::hiddenApps(), kSelf));
    struct Case {
        const char* what;
        std::vector<std::string> before, after;
        std::optional<std::string> expected;
    };
    // When the hidden class goes, pid 70 leaves the excluded set, which postCheck alone would
    // ignore. It is reported because the identity that plan() stores also depends on whether a
    // window name hides the process. When Quorvane stays and Ledger goes, the verdict is the same
    // before and after, so the identity must not change.
    const Case cases[] = {
        {"a neutral class appears", {"Ledger"}, {"Ledger", "Notes"}, std::nullopt},
        {"a neutral class goes", {"Ledger", "Notes"}, {"Notes"}, std::nullopt},
        {"a hidden class appears", {"Ledger"}, {"Ledger", "Quorvane"}, "sensitive_window"},
        {"the hidden class goes", {"Ledger", "Quorvane"}, {"Ledger"}, "sensitive_window"},
        {"still hidden by another class", {"Quorvane", "Ledger"}, {"Quorvane"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CapturePolicy::postCheck(planOf(withNames(c.before)), planOf(withNames(c.after))),
                  c.expected)
            << c.what;
    }
}

TEST(OrphanWindowsHidden, TrueWhenAnyRecordIsHidden) {
    const auto& live = CapturePolicy::hiddenApps();
    // Owner 1, which plan() refuses, causes no failure here: an empty list simply gives false.
    EXPECT_FALSE(CapturePolicy::orphanWindowsHidden({}, 1, live, kSelf));
    EXPECT_FALSE(CapturePolicy::orphanWindowsHidden({withPid(3), withPid(4)}, kOwner, live, kSelf));
    // One hidden record is enough, even after one that is not, and the owner's pid counts as
    // hidden just as it does in isHidden.
    EXPECT_TRUE(
        CapturePolicy::orphanWindowsHidden({withPid(3), withPid(kOwner)}, kOwner, live, kSelf));
    EXPECT_TRUE(
        CapturePolicy::orphanWindowsHidden({{3, {}, {}, "quorvane", {}, {}}}, kOwner, live, kSelf));
}

}  // namespace
