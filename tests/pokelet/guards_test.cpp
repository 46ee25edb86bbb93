// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pokelet/guards.h"
#include "pokelet/helper_error.h"
#include "tests/pokelet/harness.h"

namespace pokelet_test {
namespace {

using pokelet::HelperError;
using test_support::activityDeclared;
using test_support::applicationLookedUp;
using test_support::assertionReleased;
using test_support::displaySleepAsked;
using test_support::FakeInputPlatform;
using test_support::permissionRequested;
using test_support::preflighted;
using test_support::secureInputChecked;
using test_support::sourceCreated;
using test_support::sourceReleased;

// Checks the conditions that stand in front of input requests and the operations that read or
// change host state. The first tests hand parsed JSON straight to requireRemoteTarget and
// passThroughWindowIds, while the later ones send whole request lines through Harness::call and
// compare the full response envelope. The fake platform records what it is asked in its log, so
// the tests fix not only the answer but also which questions were put to the machine and in what
// order. Table rows run on a fresh fake, so neither settings nor log entries carry over from one
// row to the next.
constexpr std::int32_t kOwner = 4242;

// Folds a pass and a refusal into one string so that a table can compare them. Only HelperError is
// caught: a request that is not valid JSON throws a different type out of json::parse and fails
// the test instead of posing as an error code.
std::string remoteOutcome(FakeInputPlatform& platform, const char* request) {
    try {
        pokelet::requireRemoteTarget(platform, json::parse(request));
        return "passes";
    } catch (const HelperError& e) {
        return e.code;
    }
}

// The secureInput field is the state the machine reports, and expected is either "passes" or the
// code of the error thrown.
struct RemoteCase {
    const char* request;
    bool secureInput;
    const char* expected;
};

// The checks run as list, secure input, owner, and the first failure decides the code. A remote
// value of true or 1 counts as remote, while 2 and "yes" count as local, which is why those rows
// pass with owner 0. The owner must be a number: 4242.9 is cut to 4242 and passes, but the string
// "4242" is refused. Setting b2OwnerDirect to true lifts only the secure input refusal, so owner
// 5, which is not running, still fails in that row.
TEST(RequireRemoteTarget, ChecksListThenSecureInputThenOwner) {
    const RemoteCase cases[] = {
        // Not remote: nothing is looked at, whatever the machine says.
        {R"({})", true, "passes"},
        {R"({"remote":false,"ownerPid":0,"passThroughWindowIds":"bad"})", true, "passes"},
        {R"({"remote":"yes","ownerPid":0})", true, "passes"},
        {R"({"remote":2,"ownerPid":0})", true, "passes"},
        // Remote.
        {R"({"remote":true,"ownerPid":4242})", false, "passes"},
        {R"({"remote":1,"ownerPid":4242})", false, "passes"},
        {R"({"remote":true,"ownerPid":4242.9})", false, "passes"},
        {R"({"remote":true,"ownerPid":4242})", true, "secure_input"},
        {R"({"remote":true,"b2OwnerDirect":true,"ownerPid":4242})", true, "passes"},
        {R"({"remote":true,"b2OwnerDirect":false,"ownerPid":4242})", true, "secure_input"},
        {R"({"remote":true,"b2OwnerDirect":true,"ownerPid":5})", true, "input_guard_unavailable"},
        {R"({"remote":true,"ownerPid":0})", false, "input_guard_unavailable"},
        {R"({"remote":true,"ownerPid":-5})", false, "input_guard_unavailable"},
        {R"({"remote":true,"ownerPid":"4242"})", false, "input_guard_unavailable"},
        {R"({"remote":true,"ownerPid":null})", false, "input_guard_unavailable"},
        {R"({"remote":true})", false, "input_guard_unavailable"},
        {R"({"remote":true,"ownerPid":5})", false, "input_guard_unavailable"},
        // 2^32 + 4242 must not wrap round to a running process.
        {R"({"remote":true,"ownerPid":4294971538})", false, "input_guard_unavailable"},
        // A bad pass-through list is reported before secure input.
        {R"({"remote":true,"ownerPid":4242,"passThroughWindowIds":null})", true,
         "input_guard_unavailable"},
        {R"({"remote":true,"ownerPid":4242,"passThroughWindowIds":[]})", true, "secure_input"},
    };
    for (const auto& c : cases) {
        FakeInputPlatform platform;
        // Only 4242 is running, so a positive owner such as 5 fails the process lookup and not the
        // number check.
        platform.runningPids = {kOwner};
        platform.secureInput = c.secureInput;
        EXPECT_EQ(remoteOutcome(platform, c.request), c.expected) << c.request;
    }
}

// An owner of 1 is given without a remote field. The empty log shows that neither secure input nor
// the process was queried, which the outcome alone could not show.
TEST(RequireRemoteTarget, LooksAtNothingForLocalRequests) {
    FakeInputPlatform platform;
    pokelet::requireRemoteTarget(platform, json::parse(R"({"ownerPid":1})"));
    EXPECT_TRUE(platform.log.empty());
}

TEST(RequireRemoteTarget, ChecksSecureInputBeforeLookingUpTheOwner) {
    FakeInputPlatform platform;
    platform.runningPids = {kOwner};
    pokelet::requireRemoteTarget(platform, json::parse(R"({"remote":true,"ownerPid":4242})"));
    // The whole log is compared, so an extra question or a swapped pair fails as well as a missing
    // one.
    EXPECT_EQ(platform.log,
              (std::vector<LogEntry>{secureInputChecked(), applicationLookedUp(kOwner)}));
}

// Window numbers must be JSON integers from 1 to 4294967295, the largest 32-bit value. 5.0 and 1e3
// are whole in value but parse as floating point, so they are refused, unlike ownerPid, where a
// fraction is cut off. Sixteen copies of 3 are accepted, so duplicates are allowed and count
// towards the limit, and a seventeenth entry is refused. One bad entry, as in [1,[2]], rejects the
// whole list.
TEST(PassThroughWindowIds, AcceptsUpToSixteenWindowNumbers) {
    struct Case {
        json ids;
        bool valid;
    };
    const Case cases[] = {
        {json::array(), true},
        {json::parse("[1,4294967295]"), true},
        {json(std::vector<int>(16, 3)), true},
        {json(std::vector<int>(17, 3)), false},
        {json::parse("[0]"), false},
        {json::parse("[-1]"), false},
        {json::parse("[4294967296]"), false},
        {json::parse("[12.5]"), false},
        {json::parse("[5.0]"), false},
        {json::parse("[1e3]"), false},
        {json::parse("[true]"), false},
        {json::parse(R"(["7"])"), false},
        {json::parse("[1,[2]]"), false},
        {nullptr, false},
        {7, false},
        {"1", false},
        {json::object(), false},
    };
    for (const auto& c : cases) {
        // The double braces make an object with one member, because nlohmann reads a list of
        // string-keyed pairs as an object.
        json request{{"passThroughWindowIds", c.ids}};
        if (c.valid) {
            EXPECT_NO_THROW(pokelet::passThroughWindowIds(request)) << c.ids;
        } else {
            EXPECT_THROW(pokelet::passThroughWindowIds(request), HelperError) << c.ids;
        }
    }
    // The result keeps the order of the request: [9,1] is not sorted.
    EXPECT_EQ(pokelet::passThroughWindowIds(json::parse(R"({"passThroughWindowIds":[9,1]})")),
              (std::vector<std::uint32_t>{9, 1}));
    // A missing field means an empty list, whereas a field that is present but null is an error in
    // the table above.
    EXPECT_TRUE(pokelet::passThroughWindowIds(json::object()).empty());
}

// Permission is asked about before a source is created. After a refusal the log holds just that
// one question, so a change that created the source first would fail here.
TEST(RequireInput, NeedsPermissionAndASource) {
    Harness refused;
    refused.platform.postEventAccess = false;
    EXPECT_EQ(refused.call(R"({"op":"move","x":1,"y":2})"),
              error("permission_missing:accessibility"));
    EXPECT_EQ(refused.platform.log, std::vector<LogEntry>{preflighted("postEvents")});

    Harness noSource;
    noSource.platform.eventSourceAvailable = false;
    EXPECT_EQ(noSource.call(R"({"op":"move","x":1,"y":2})"), error("event_source_unavailable"));
    // No source was obtained, so no release may be logged either.
    EXPECT_EQ(noSource.platform.log, std::vector<LogEntry>{preflighted("postEvents")});
}

// The answers are ignored on purpose, since the source must be returned whether the operation
// succeeds or fails. The requests are chosen to leave the operation at different points.
TEST(RequireInput, GivesTheSourceBackWhenTheRequestEnds) {
    const char* requests[] = {
        R"({"op":"move","x":1,"y":2})",                   // success
        R"({"op":"click","x":1,"y":2,"button":"Left"})",  // fails after the guards
        R"({"op":"scroll","x":1,"y":2,"dy":1,"dx":1})",   // fails creating an event
        R"({"op":"release_all","keys":["a"]})",           // release of a named key
    };
    for (const char* request : requests) {
        Harness h;
        // Makes the second event creation fail, which is what stops the scroll request part way.
        h.platform.failEventCreationAt = 2;
        h.call(request);
        // An ASSERT and not an EXPECT, because the indexing below would run past the end of a
        // shorter log.
        ASSERT_GE(h.platform.log.size(), 3u) << request;
        EXPECT_EQ(h.platform.log[0], preflighted("postEvents")) << request;
        EXPECT_EQ(h.platform.log[1], sourceCreated(1)) << request;
        // The release must be the very last entry, so nothing may be done with the platform after
        // the source is gone.
        EXPECT_EQ(h.platform.log.back(), sourceReleased(1)) << request;
        EXPECT_EQ(h.platform.openSources(), 0) << request;
    }
}

// Within this unnamed namespace the name hides the larger OpCase of the harness. The expected
// value is the complete envelope, with a null id because these requests carry none.
struct OpCase {
    const char* request;
    json expected;
};

// The display number is converted like ownerPid: 2.7 is cut to 2, and true counts as 1. 4294967295
// is still accepted, but 4294967298 is 2^32 + 2 and must be refused, since wrapping would turn it
// into display 2 and answer that it is asleep.
TEST(HostStateOps, DisplayIsAsleep) {
    const OpCase cases[] = {
        {R"({"op":"display_is_asleep","displayId":2})", ok({{"asleep", true}})},
        {R"({"op":"display_is_asleep","displayId":2.7})", ok({{"asleep", true}})},
        {R"({"op":"display_is_asleep","displayId":1})", ok({{"asleep", false}})},
        {R"({"op":"display_is_asleep","displayId":true})", ok({{"asleep", false}})},
        {R"({"op":"display_is_asleep","displayId":4294967295})", ok({{"asleep", false}})},
        {R"({"op":"display_is_asleep"})", error("invalid_display")},
        {R"({"op":"display_is_asleep","displayId":"1"})", error("invalid_display")},
        {R"({"op":"display_is_asleep","displayId":null})", error("invalid_display")},
        {R"({"op":"display_is_asleep","displayId":-1})", error("invalid_display")},
        {R"({"op":"display_is_asleep","displayId":4294967298})", error("invalid_display")},
    };
    for (const auto& c : cases) {
        Harness h;
        h.platform.asleepDisplays = {2};
        EXPECT_EQ(h.call(c.request), c.expected) << c.request;
    }
    // The row for true would also pass if some other waking display were asked about, so the log
    // is used to show that the number passed on is 1.
    Harness h;
    h.call(R"({"op":"display_is_asleep","displayId":true})");
    EXPECT_EQ(h.platform.log, std::vector<LogEntry>{displaySleepAsked(1)});
}

// The assertion is released within the same request, so nothing stays held between requests. When
// the declaration fails there is nothing to release, and the log must end with the attempt itself.
TEST(HostStateOps, WakeDisplayDeclaresAndReleasesAtOnce) {
    Harness h;
    EXPECT_EQ(h.call(R"({"op":"wake_display"})"), ok({{"woke", true}}));
    EXPECT_EQ(h.platform.log, (std::vector<LogEntry>{
                                  activityDeclared("Quorvane Desktop remote action"),
                                  assertionReleased(7),
                              }));

    Harness failing;
    failing.platform.userActivityFails = true;
    EXPECT_EQ(failing.call(R"({"op":"wake_display"})"), error("display_wake_failed"));
    EXPECT_EQ(failing.platform.log, (std::vector<LogEntry>{
                                        activityDeclared("Quorvane Desktop remote action"),
                                    }));
}

TEST(HostStateOps, SessionLocked) {
    struct Case {
        // An empty optional stands for a machine that gives no session dictionary at all, which
        // differs from an empty dictionary: the first is an error, the second means unlocked.
        std::optional<json> session;
        json expected;
    };
    // A missing key means unlocked, but a key with a value that is neither boolean nor number is
    // an error, so an unreadable state is not reported as unlocked. Numbers are compared with zero
    // and not cut to an integer first: 0.5 counts as locked.
    const Case cases[] = {
        {json::object(), ok({{"locked", false}})},
        {json{{"CGSSessionScreenIsLocked", true}}, ok({{"locked", true}})},
        {json{{"CGSSessionScreenIsLocked", false}}, ok({{"locked", false}})},
        {json{{"CGSSessionScreenIsLocked", 1}}, ok({{"locked", true}})},
        {json{{"CGSSessionScreenIsLocked", 0.5}}, ok({{"locked", true}})},
        {json{{"CGSSessionScreenIsLocked", 0}}, ok({{"locked", false}})},
        {json{{"CGSSessionScreenIsLocked", "yes"}}, error("lock_state_unavailable")},
        {json{{"CGSSessionScreenIsLocked", nullptr}}, error("lock_state_unavailable")},
        {json::array({1}), error("lock_state_unavailable")},
        {json("dictionary"), error("lock_state_unavailable")},
        {std::nullopt, error("lock_state_unavailable")},
    };
    for (const auto& c : cases) {
        Harness h;
        h.platform.sessionDictionary = c.session;
        EXPECT_EQ(h.call(R"({"op":"session_locked"})"), c.expected)
            << (c.session ? c.session->dump() : "none");
    }
}

TEST(HostStateOps, PermissionsAreReadWithoutPrompting) {
    Harness h;
    // These three values are the reverse of what an untouched harness reports in the next test, so
    // a field that ignored the platform would show up.
    h.platform.screenCaptureAccess = true;
    h.platform.postEventAccess = false;
    h.platform.trusted = true;
    EXPECT_EQ(h.call(R"({"op":"permissions"})"),
              ok({{"screenRecording", true}, {"postEvents", false}, {"accessibility", true}}));
    // Three questions and no prompt.
    EXPECT_EQ(h.platform.log,
              (std::vector<LogEntry>{preflighted("screenCapture"), preflighted("postEvents"),
                                     preflighted("trusted")}));
}

// The prompts come first and the report is read afterwards, in the same order as for the
// permissions operation. The kind "events" asks twice, for accessibility and then for posting.
// Kinds are matched exactly, so "Screen" is refused, and a refused kind must leave the log empty:
// no prompt and no report.
TEST(HostStateOps, RequestPermissionAsksThenReports) {
    // What the fake answers when nothing is set. Asking for a permission does not change these
    // values, so both valid kinds share one report.
    const json report = {
        {"screenRecording", false}, {"postEvents", true}, {"accessibility", false}};
    const LogEntry reported[] = {preflighted("screenCapture"), preflighted("postEvents"),
                                 preflighted("trusted")};
    struct Case {
        const char* request;
        json expected;
        std::vector<LogEntry> asked;
    };
    const Case cases[] = {
        {R"({"op":"request_permission","kind":"screen"})",
         ok(report),
         {permissionRequested("screenCapture"), reported[0], reported[1], reported[2]}},
        {R"({"op":"request_permission","kind":"events"})",
         ok(report),
         {permissionRequested("accessibilityPrompt"), permissionRequested("postEvents"),
          reported[0], reported[1], reported[2]}},
        {R"({"op":"request_permission","kind":"Screen"})", error("invalid_kind"), {}},
        {R"({"op":"request_permission","kind":"accessibility"})", error("invalid_kind"), {}},
        {R"({"op":"request_permission","kind":1})", error("invalid_kind"), {}},
        {R"({"op":"request_permission"})", error("invalid_kind"), {}},
    };
    for (const auto& c : cases) {
        Harness h;
        EXPECT_EQ(h.call(c.request), c.expected) << c.request;
        EXPECT_EQ(h.platform.log, c.asked) << c.request;
    }
}

}  // namespace
}  // namespace pokelet_test
