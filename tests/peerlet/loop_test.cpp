// SPDX-License-Identifier: Apache-2.0
#include "peerlet/loop.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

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
    platform.parentPID = 500;
    platform.selfPID = 600;
    platform.screenRecording = {false};
    return platform;
}

json respond(const std::string& line, FakeCapturePlatform& platform) {
    return peerlet::respond(line, line.size(), platform);
}

json failure(std::int64_t id, const char* code) {
    return json{{"id", id}, {"ok", false}, {"error", code}};
}

json success(std::int64_t id, json data) {
    return json{{"id", id}, {"ok", true}, {"data", data}};
}

TEST(Respond, EnvelopesForEveryKindOfLine) {
    struct Case {
        std::string line;
        json expected;
    };
    const json emptyPlan{
        {"excludedPIDs", json::array()}, {"maxJPEGBytes", 523260}, {"hiddenApps", 5}};
    const json emptyLivePlan{
        {"excludedPIDs", json::array()}, {"maxJPEGBytes", 523260}, {"hiddenApps", 1}};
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
    EXPECT_EQ(live, success(3, json{{"excludedPIDs", {600}},
                                    {"maxJPEGBytes", 523260},
                                    {"hiddenApps", 1},
                                    {"postCheck", "ok"},
                                    {"orphanHidden", true}}));
}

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
    std::string exact = request + std::string(peerlet::kMaxLineBytes - request.size(), ' ');
    ASSERT_EQ(exact.size(), 65536u);
    EXPECT_EQ(respond(exact, platform)["ok"], true);
    EXPECT_EQ(respond(exact + " ", platform), failure(0, "invalid_capture_request"));
}

TEST(Respond, DeeplyNestedJsonIsAnsweredWithoutOverflow) {
    FakeCapturePlatform platform = loopPlatform();
    std::string deep = R"({"id":1,"op":"plan_records","x":)" + std::string(30000, '[') +
                       std::string(30000, ']') + "}";
    EXPECT_EQ(respond(deep, platform), failure(1, "invalid_capture_request"));
}

TEST(RunLoop, WritesACaptureAnswerWholeWhileTheHostReadsNothing) {
    // Noise encodes to a JPEG of a few hundred kilobytes: its answer is many
    // times what a pipe holds unless the loop makes room for it.
    FakeCapturePlatform platform;
    FakeCapturePlatform::Moment moment;
    const peerlet::Application editor{100, "com.example.editor", "Editor"};
    moment.content =
        peerlet::ShareableContent{{{1, 800, 600, {0, 0, 800, 600}}}, {editor}, {{11, editor}}};
    platform.moments = {moment};
    std::mt19937 noise(7);
    platform.screenshotResult = FakeCapturePlatform::returns(
        test_support::makeImage(800, 600, [&](int, int) { return noise(); }));

    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const std::string line =
        R"({"id":3,"op":"capture","displayId":"1","maxWidth":1920,"maxHeight":1200,"quality":60})"
        "\n";
    ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(in[1]);
    std::atomic<bool> returned = false;
    std::thread loop([&] {
        peerlet::runLoop(in[0], out[1], platform);
        returned = true;
    });
    // The loop ends at the end of the input once its answer is written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!returned && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool wroteWithoutReader = returned;
    // Read now in any case, so that a loop still writing can end.
    std::string answer;
    char chunk[1 << 16];
    for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;) {
        answer.append(chunk, static_cast<std::size_t>(got));
        if (!answer.empty() && answer.back() == '\n') {
            break;
        }
    }
    loop.join();
    for (int fd : {in[0], out[0], out[1]}) {
        ::close(fd);
    }

    EXPECT_TRUE(wroteWithoutReader);
    ASSERT_FALSE(answer.empty());
    EXPECT_GT(answer.size(), std::size_t{300} * 1024);
    const json response = json::parse(answer);
    EXPECT_EQ(response["ok"], true) << answer.substr(0, 200);
    EXPECT_EQ(response["data"]["width"], 800);
}

}  // namespace
