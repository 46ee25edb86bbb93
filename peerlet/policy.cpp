// SPDX-License-Identifier: Apache-2.0
#include "peerlet/policy.h"

#include "common/text.h"

namespace peerlet::CapturePolicy {

namespace {

// Decides which processes a capture leaves out by matching a record's folded bundle ids, names and
// path against tables of rules. The isHidden function gives the verdict, plan applies it to a
// whole inventory and stores an identity string for each pid, and postCheck compares two such
// plans. Folding happens only on the record's side, so the table entries must already be in folded
// form. Nothing here keeps mutable state between calls; the tables are built on first use and then
// only read.
HiddenApp hostApplication() {
    return {{"now.quorvane."}, {"quorvane"}, {"/quorvane"}};
}

bool anyPrefix(const std::vector<std::string>& candidates,
               const std::vector<std::string>& prefixes) {
    for (const auto& candidate : candidates) {
        for (const auto& prefix : prefixes) {
            if (common::hasCanonicalPrefix(candidate, prefix)) {
                return true;
            }
        }
    }
    return false;
}

bool anyContains(const std::vector<std::string>& candidates,
                 const std::vector<std::string>& parts) {
    for (const auto& candidate : candidates) {
        for (const auto& part : parts) {
            if (common::containsCanonically(candidate, part)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

const std::vector<HiddenApp>& hiddenApps() {
    static const std::vector<HiddenApp> table{hostApplication()};
    return table;
}

// Names are written as normalizedName leaves them, without spaces, while path markers keep theirs
// because paths are only lowercased. Names match anywhere, so "1Password 8" folds to "1password8"
// and hits "1password". A marker with a slash at both ends matches a whole path component, not the
// tail of a longer one.
const std::vector<HiddenApp>& legacyHiddenApps() {
    static const std::vector<HiddenApp> table{
        {{"com.apple.keychainaccess"},
         {"keychainaccess", "accesoallaveros"},
         {"/keychain access.app/"}},
        {{"com.apple.passwords"},
         {"passwords", "contrase\u00f1as", "contrasenas"},
         {"/passwords.app/"}},
        {{"com.1password.", "com.agilebits.", "com.onepassword."}, {"1password"}, {"/1password"}},
        {{"com.bitwarden."}, {"bitwarden"}, {"/bitwarden.app/"}},
        hostApplication(),
    };
    return table;
}

// Turns "Keychain Access" into "keychainaccess". A name made only of punctuation folds to an empty
// string, which isHidden drops.
std::string normalizedName(std::string_view name) {
    return common::lettersAndNumbersOnly(common::lowercased(name));
}

bool isHidden(const ProcessRecord& record, std::int32_t ownerPID,
              const std::vector<HiddenApp>& apps, std::int32_t selfPID,
              std::optional<std::int32_t> hostPID) {
    // These pids are hidden whatever the table holds, even an empty one. An unset hostPID compares
    // unequal to every pid, so it hides nothing.
    if (record.pid == ownerPID || record.pid == selfPID || record.pid == hostPID) {
        return true;
    }
    std::vector<std::string> bundles;
    // Both ids are candidates, so a match on either is enough even when the two disagree.
    for (const auto* id : {&record.scBundleId, &record.runningBundleId}) {
        if (*id) {
            std::string candidate = common::trimmedWhitespace(common::lowercased(**id));
            if (!candidate.empty()) {
                bundles.push_back(std::move(candidate));
            }
        }
    }
    std::vector<std::string> names;
    for (const auto* name : {&record.scName, &record.localizedName}) {
        if (*name) {
            std::string candidate = normalizedName(**name);
            if (!candidate.empty()) {
                names.push_back(std::move(candidate));
            }
        }
    }
    // Window names join the same list as application names, so one matching window title hides the
    // whole process.
    for (const auto& name : record.windowNames) {
        std::string candidate = normalizedName(name);
        if (!candidate.empty()) {
            names.push_back(std::move(candidate));
        }
    }
    std::vector<std::string> paths;
    // The path is lowercased but not stripped like a name, because the markers depend on its
    // slashes, dots and spaces.
    if (record.path && !record.path->empty()) {
        paths.push_back(common::lowercased(*record.path));
    }
    for (const auto& app : apps) {
        if (anyPrefix(bundles, app.bundlePrefixes) || anyContains(names, app.names) ||
            anyContains(paths, app.pathMarkers)) {
            return true;
        }
    }
    return false;
}

// A pid may occur in several records. Once excluded it stays excluded, since nothing is ever
// erased from the set.
CapturePlan plan(const std::vector<ProcessRecord>& records, std::int32_t ownerPID,
                 const std::vector<HiddenApp>& apps, std::int32_t selfPID,
                 std::optional<std::int32_t> hostPID) {
    if (ownerPID < 2) {
        throw CaptureFailure("capture_failed");
    }
    CapturePlan result;
    for (const auto& record : records) {
        const bool hidden = isHidden(record, ownerPID, apps, selfPID, hostPID);
        if (hidden) {
            result.excludedPIDs.insert(record.pid);
        }
        std::string identity = record.identity();
        if (!record.windowNames.empty()) {
            // Window names stand in the identity only through their verdict.
            identity += hidden ? "|hidden" : "|shown";
        }
        // Two records that share a pid but differ in identity leave it unclear what the process
        // is, so the pid is excluded even if neither record is hidden.
        auto known = result.identities.find(record.pid);
        if (known != result.identities.end() &&
            !common::canonicallyEqual(known->second, identity)) {
            result.excludedPIDs.insert(record.pid);
        }
        // The last record's identity wins, so this must follow the comparison above. For
        // identities A, B, A the second record already excludes the pid.
        result.identities[record.pid] = std::move(identity);
    }
    return result;
}

// The check runs one way: with {10} excluded before and {10, 20} after, pid 20 triggers it, while
// a pid that merely left the set does not.
std::optional<std::string> postCheck(const CapturePlan& before, const CapturePlan& after) {
    for (std::int32_t pid : after.excludedPIDs) {
        if (!before.excludedPIDs.contains(pid)) {
            return "sensitive_window";
        }
    }
    // A pid found in only one plan passes here; what counts is the same pid now standing for a
    // different identity.
    for (const auto& [pid, identity] : after.identities) {
        auto earlier = before.identities.find(pid);
        if (earlier != before.identities.end() &&
            !common::canonicallyEqual(earlier->second, identity)) {
            return "sensitive_window";
        }
    }
    return std::nullopt;
}

// One hidden record answers for the whole list, and an empty list gives false. Unlike plan, this
// does not reject a low ownerPID.
bool orphanWindowsHidden(const std::vector<ProcessRecord>& records, std::int32_t ownerPID,
                         const std::vector<HiddenApp>& apps, std::int32_t selfPID,
                         std::optional<std::int32_t> hostPID) {
    for (const auto& record : records) {
        if (isHidden(record, ownerPID, apps, selfPID, hostPID)) {
            return true;
        }
    }
    return false;
}

}  // namespace peerlet::CapturePolicy
