// SPDX-License-Identifier: Apache-2.0
#include "peerlet/loop.h"

#include <gtest/gtest.h>

#include "tests/support/fake_capture_platform.h"

namespace {

using nlohmann::json;

using test_support::FakeCapturePlatform;

// The loop itself asks the platform only for the process ids and the
// operating-system version; screen recording is refused, so a capture that
// gets past its checks goes no further.
FakeCapturePlatform loopPlatform() {
    FakeCapturePlatform platform;
    // 500 is also the ownerPID in most requests below, and 600 is the id that plans must exclude
    // as the helper's own.
    platform.parentPID = 500;
    platform.selfPID = 600;
    platform.screenRecording = {false};
    return platform;
}

// Hands over the line's real size as its byte count, so the length limit is tested against what
// was actually passed.
json respond(const std::string& line, FakeCapturePlatform& platform) {
    return peerlet::respond(line, line.size(), platform);
}

// The whole object is compared, so a response with an additional member, such as a data block on a
// failure, would not be equal.
json failure(std::int64_t id, const char* code) {
    return json{{"id", id}, {"ok", false}, {"error", code}};
}

json success(std::int64_t id, json data) {
    return json{{"id", id}, {"ok", true}, {"data", data}};
}

// The id in each answer shows how far the line got. A line that cannot be decoded is answered with
// id 0, even when its id is readable, as in {"id":5}, which lacks an op. Once decoding succeeds
// the request's own id comes back, negative ones included.
TEST(Respond, EnvelopesForEveryKindOfLine) {
    struct Case {
        std::string line;
        json expected;
    };
    // A request without after and orphans gets a plan without postCheck and orphanHidden, so these
    // two objects must not contain them.
    const json emptyPlan{
        {"excludedPIDs", json::array()}, {"maxJPEGBytes", 523260}, {"hiddenApps", 5}};
    const json emptyLivePlan{
        {"excludedPIDs", json::array()}, {"maxJPEGBytes", 523260}, {"hiddenApps", 1}};
    // The ownerPID lines show the order of the checks. 2147483648 does not fit 32 bits, so
    // decoding fails and the id is lost. 1 decodes but planning refuses it, which gives
    // capture_failed with id 2. The same 1 without records gives invalid_capture_request, because
    // missing members are noticed before the owner is judged. A null ownerPID counts as missing.
    const Case cases[] = {
        {"", failure(0, "capture_failed")},
        {"not json", failure(0, "capture_failed")},
        {"[1,2]", failure(0, "capture_failed")},
        {"{\"id\":5}", failure(0, "capture_failed")},
        {R"({"id":"5","op":"capture"})", failure(0, "capture_failed")},
        {R"({"id":2,"op":"plan_records","ownerPID":2147483648,"records":[]})",
         failure(0, "capture_failed")},
        {R"({"id":0,"op":"capture"})", failure(0, "invalid_capture_request")},
        {R"({"id":-3,"op":"plan_records"})", failure(-3, "invalid_capture_request")},
        {R"({"id":7,"op":"Capture"})", failure(7, "invalid_capture_request")},
        {R"({"id":7,"op":""})", failure(7, "invalid_capture_request")},
        {R"({"id":2,"op":"plan_records","ownerPID":500,"records":[]})", success(2, emptyPlan)},
        {R"({"id":2,"op":"plan_live_records","ownerPID":500,"records":[]})",
         success(2, emptyLivePlan)},
        {R"({"id":2,"op":"plan_records","ownerPID":1,"records":[]})", failure(2, "capture_failed")},
        {R"({"id":2,"op":"plan_records","ownerPID":null,"records":[]})",
         failure(2, "invalid_capture_request")},
        {R"({"id":2,"op":"plan_records","ownerPID":500})", failure(2, "invalid_capture_request")},
        {R"({"id":2,"op":"plan_records","ownerPID":1,"after":[]})",
         failure(2, "invalid_capture_request")},
        {R"({"id":9,"op":"capture"})", failure(9, "invalid_capture_request")},
    };
    FakeCapturePlatform platform = loopPlatform();
    for (const auto& c : cases) {
        EXPECT_EQ(respond(c.line, platform), c.expected) << c.line;
    }
}

TEST(Respond, PlanningReportsSortedExclusionsPostCheckAndOrphans) {
    FakeCapturePlatform platform = loopPlatform();
    // 300, 1000 and 20 are hidden by name, bundle id and path, and 600 is the helper itself; 8
    // matches nothing. In the after list 9 is newly excluded, which makes postCheck report
    // sensitive_window. Orphan 4 matches nothing. The owner, 500, has no record here and so does
    // not appear among the exclusions.
    json response = respond(R"({"id":3,"op":"plan_records","ownerPID":500,
        "records":[{"pid":300,"scName":"Bitwarden"},{"pid":1000,"scBundleId":"com.1password.x"},
                   {"pid":20,"path":"/Applications/Passwords.app/"},{"pid":600},{"pid":8}],
        "after":[{"pid":8},{"pid":9,"localizedName":"Keychain Access"}],
        "orphans":[{"pid":4}]})",
                            platform);
    EXPECT_EQ(response, success(3, json{{"excludedPIDs", {20, 300, 600, 1000}},
                                        {"maxJPEGBytes", 523260},
                                        {"hiddenApps", 5},
                                        {"postCheck", "sensitive_window"},
                                        {"orphanHidden", false}}));
    // The same records under the live table hide only the helper itself.
    json live = respond(R"({"id":3,"op":"plan_live_records","ownerPID":500,
        "records":[{"pid":300,"scName":"Bitwarden"},{"pid":600}],"after":[{"pid":300,"scName":"Bitwarden"}],
        "orphans":[{"pid":7},{"pid":500}]})",
                        platform);
    // 300 is not hidden under this table and its identity is the same before and after, so
    // postCheck is ok although 600 has gone from the after list. Orphan 500 is the owner, which is
    // enough to make orphanHidden true.
    EXPECT_EQ(live, success(3, json{{"excludedPIDs", {600}},
                                    {"maxJPEGBytes", 523260},
                                    {"hiddenApps", 1},
                                    {"postCheck", "ok"},
                                    {"orphanHidden", true}}));
}

// The request carries a display, a size and a quality, so the refusal comes from the system
// version and not from a missing member. The empty call list shows that it came before any
// platform call the fake records.
TEST(Respond, CaptureNeedsASupportedSystemAndTouchesNothingOtherwise) {
    FakeCapturePlatform platform = loopPlatform();
    platform.osMajor = 13;
    EXPECT_EQ(respond(R"({"id":4,"op":"capture","displayId":"1","maxWidth":10,"maxHeight":10,
                         "quality":50})",
                      platform),
              failure(4, "no_permission"));
    EXPECT_TRUE(platform.calls.empty());
}

TEST(Respond, LineLengthLimitIsCountedInBytesBeforeParsing) {
    FakeCapturePlatform platform = loopPlatform();
    std::string request = R"({"id":2,"op":"plan_records","ownerPID":500,"records":[]})";
    // Trailing spaces are valid JSON whitespace, so padding changes the length and nothing else.
    std::string exact = request + std::string(peerlet::kMaxLineBytes - request.size(), ' ');
    ASSERT_EQ(exact.size(), 65536u);
    EXPECT_EQ(respond(exact, platform)["ok"], true);
    // One more space makes 65537 bytes. The answer has id 0 although the request holds id 2,
    // because the line is refused unread, and its code differs from the capture_failed given to a
    // line that does not parse.
    EXPECT_EQ(respond(exact + " ", platform), failure(0, "invalid_capture_request"));
}

TEST(Respond, DeeplyNestedJsonIsAnsweredWithoutOverflow) {
    FakeCapturePlatform platform = loopPlatform();
    // About 60,000 bytes, which is under the line limit, so the nesting really reaches the parser.
    // The unknown member x is ignored, and the answer keeps id 1 because only ownerPID and records
    // are missing.
    std::string deep = R"({"id":1,"op":"plan_records","x":)" + std::string(30000, '[') +
                       std::string(30000, ']') + "}";
    EXPECT_EQ(respond(deep, platform), failure(1, "invalid_capture_request"));
}

}  // namespace
