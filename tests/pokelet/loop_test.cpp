// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "pokelet/loop.h"

#include "tests/pokelet/harness.h"

namespace pokelet_test {
namespace {

// Tests how a request line becomes a response and how the loop runs on real pipes. Most tests pass
// a line to respond, directly or through a Harness, and look at the envelope: whether the line
// parses, whether its id comes back unchanged and which error is chosen. Others check that each
// operation is dispatched and that held state is dropped when the input session is lost. The last
// test runs runLoop on its own thread and watches when the platform gets its idle calls.
struct LineCase {
    std::string line;
    json expected;
};

// A line that cannot be parsed as one JSON object is answered with a null id, even if an id can be
// seen in it, as in the truncated row. Once it parses, the id is echoed in every answer, including
// errors raised inside an operation such as click. Ids may be any JSON value, and the two integer
// limits show that they are not passed through a double, which could not hold 18446744073709551615
// exactly.
TEST(Respond, AnswersEveryKindOfLine) {
    const json permissionsData = {
        {"screenRecording", false}, {"postEvents", true}, {"accessibility", false}};
    // The row with the zero byte gives its length of 28 explicitly, since a string built from the
    // literal alone would end at that byte and test a truncated line instead. The number 1e400 is
    // too large for a double, so the whole line is refused.
    const LineCase cases[] = {
        {"", error("invalid_json")},
        {"[1,2]", error("invalid_json")},
        {"5", error("invalid_json")},
        {"\"text\"", error("invalid_json")},
        {"{\"id\":1,", error("invalid_json")},
        {"{\"id\":1}{}", error("invalid_json")},
        {"{\"id\":\"\xff\"}", error("invalid_json")},
        {std::string("{\"id\":1,\0\"op\":\"permissions\"}", 28), error("invalid_json")},
        {R"({"id":1e400,"op":"permissions"})", error("invalid_json")},
        {R"({"id":"a","op":"nothing"})", {{"id", "a"}, {"ok", false}, {"error", "unknown_op"}}},
        {R"({"id":4})", {{"id", 4}, {"ok", false}, {"error", "unknown_op"}}},
        {R"({"id":4,"op":7})", {{"id", 4}, {"ok", false}, {"error", "unknown_op"}}},
        {R"({"id":3,"op":"Permissions"})", {{"id", 3}, {"ok", false}, {"error", "unknown_op"}}},
        {R"({"op":"permissions"})", ok(permissionsData)},
        {R"({"id":null,"op":"permissions"})", ok(permissionsData)},
        {R"({"id":{"a":[1,{"b":null}]},"op":"permissions"})",
         {{"id", {{"a", {1, {{"b", nullptr}}}}}}, {"ok", true}, {"data", permissionsData}}},
        {R"({"id":-9223372036854775808,"op":"x"})",
         {{"id", INT64_MIN}, {"ok", false}, {"error", "unknown_op"}}},
        {R"({"id":18446744073709551615,"op":"x"})",
         {{"id", UINT64_MAX}, {"ok", false}, {"error", "unknown_op"}}},
        {R"({"id":2,"op":"click","x":"1","y":2})",
         {{"id", 2}, {"ok", false}, {"error", "invalid_number"}}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.platform.postEventAccess = true;
        EXPECT_EQ(h.call(c.line), c.expected) << c.line;
    }
}

// The kind is tested directly because nlohmann treats 2.0 and 2 as equal, so comparing values
// would not notice a change from one to the other.
TEST(Respond, IdsKeepTheirKindOfNumber) {
    Harness h;
    json response = h.call(R"({"id":2.0,"op":"x"})");
    EXPECT_TRUE(response["id"].is_number_float());
    response = h.call(R"({"id":2,"op":"x"})");
    EXPECT_TRUE(response["id"].is_number_integer());
}

// Builds that many arrays inside each other: a depth of 3 gives [[[]]].
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// The limit counts the enclosing object, so an id may nest to one level less than kMaxJsonDepth,
// and one more level makes the whole line invalid.
TEST(Respond, RefusesLinesNestedBeyondTheLimit) {
    Harness h;
    // The request object is one level; its "id" may add the rest.
    json deepest = h.call("{\"id\":" + nested(pokelet::kMaxJsonDepth - 1) + ",\"op\":\"x\"}");
    EXPECT_EQ(deepest["error"], "unknown_op");
    // An id that is not null shows that the deepest permitted value was really parsed and echoed.
    EXPECT_FALSE(deepest["id"].is_null());
    EXPECT_EQ(h.call("{\"id\":" + nested(pokelet::kMaxJsonDepth) + ",\"op\":\"x\"}"),
              error("invalid_json"));
    // A depth far beyond the limit must still produce an ordinary error answer.
    EXPECT_EQ(h.call("{\"id\":" + nested(100000) + ",\"op\":\"permissions\"}"),
              error("invalid_json"));
    // The limit holds for every field, not just for the id.
    EXPECT_EQ(h.call("{\"op\":\"type\",\"text\":" + nested(100000) + "}"), error("invalid_json"));
}

// A machine whose answer is a failure of an unexpected kind.
struct ThrowingPlatform : test_support::FakeInputPlatform {
    // The permissions operation asks about screen capture first, so this throws before any answer
    // is put together.
    bool preflightScreenCaptureAccess() override { throw std::runtime_error("unexpected"); }
};

// An exception that is not a HelperError must not leave respond. The id is still echoed, so the
// caller can match the failure to its request. The platform is built by hand because Harness holds
// a plain FakeInputPlatform by value.
TEST(Respond, AnyOtherFailureIsAnInternalError) {
    ThrowingPlatform platform;
    HeldState held;
    EXPECT_EQ(pokelet::respond(R"({"id":9,"op":"permissions"})", platform, held),
              (json{{"id", 9}, {"ok", false}, {"error", "internal_error"}}));
}

TEST(Handle, DispatchesAllEighteenOps) {
    // Each op answers with something other than "unknown_op" on a machine
    // that refuses posting.
    const char* ops[] = {"display_is_asleep",
                         "wake_display",
                         "session_locked",
                         "permissions",
                         "request_permission",
                         "release_all",
                         "live_key_plan",
                         "key_down",
                         "key_up",
                         "key_plan",
                         "key",
                         "type",
                         "move",
                         "click",
                         "mouse_down",
                         "mouse_up",
                         "drag",
                         "scroll"};
    // The operations are sent without arguments, so many of them fail, and any error except
    // unknown_op proves the name was recognised. The list is written out by hand, so a new
    // operation is covered only once it is added here.
    for (const char* op : ops) {
        Harness h;
        h.platform.postEventAccess = false;
        json response = h.call(json{{"op", op}}.dump());
        // A successful answer has no error field, and value() then supplies an empty string, which
        // also passes.
        EXPECT_NE(response.value("error", ""), "unknown_op") << op;
        EXPECT_TRUE(h.platform.eventsAndPauses().empty()) << op;
    }
}

// A lost input session takes what pokelet held with it: the next request
// starts from nothing held, so "release_all" has nothing left to release.
TEST(Handle, ForgetsWhatWasHeldWhenTheInputSessionIsLost) {
    // The run with false is the control: the same input is held, and release_all must post events
    // for it. Without that run, an operation that never released anything would pass.
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost" : "kept");
        Harness h;
        for (const char* line : {R"({"op":"key_down","code":"ShiftLeft","modifiers":1})",
                                 R"({"op":"key_down","code":"KeyA","modifiers":0})",
                                 R"({"op":"mouse_down","x":5,"y":6})"}) {
            ASSERT_EQ(h.call(line)["ok"], true) << line;
        }
        // If nothing were held at this point, the empty result below would prove nothing.
        ASSERT_NE(h.held, HeldState{});
        h.platform.inputLost = lost;
        // Drops the events of the setup, so that only those of release_all are counted.
        h.platform.log.clear();
        EXPECT_EQ(h.call(R"({"op":"release_all"})"), ok(json::object()));
        // Events must be absent exactly when the session was lost, while the held state ends up
        // empty in both runs.
        EXPECT_EQ(h.platform.eventsAndPauses().empty(), lost);
        EXPECT_EQ(h.held, HeldState{});
    }
}

// An ok says the platform took the events: a request whose events it could
// not confirm fails, and a request that fails anyway leaves nothing
// unconfirmed for the next one.
TEST(Handle, AnOkNeedsTheEventsConfirmed) {
    struct UnconfirmingPlatform : test_support::FakeInputPlatform {
        bool unconfirmed = false;
        bool inputConfirmed() override { return !std::exchange(unconfirmed, false); }
    };
    struct Case {
        const char* what;
        const char* line;
        bool unconfirmed;
        json expected;
    };
    const Case cases[] = {
        {"confirmed", R"({"op":"key","keys":["q"]})", false, ok()},
        {"a key", R"({"op":"key","keys":["q"]})", true, error("event_create_failed")},
        {"a click", R"({"op":"click","x":5,"y":6})", true, error("event_create_failed")},
        {"a request that fails anyway", R"({"op":"key","keys":["no such key"]})", true,
         error("invalid_keys")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnconfirmingPlatform platform;
        HeldState held;
        platform.unconfirmed = c.unconfirmed;
        EXPECT_EQ(pokelet::respond(c.line, platform, held), c.expected);
        EXPECT_EQ(pokelet::respond(R"({"op":"key","keys":["q"]})", platform, held), ok());
    }
}

// Work the backend puts off until the host has its answer: the loop calls
// idle() once the answer is written, and again whenever the time it asked
// for passes with no new line, until it asks for nothing.
TEST(RunLoop, GivesThePlatformItsIdleCallsAfterTheAnswer) {
    // Counts the calls made once the answer is in the output pipe (which
    // the test leaves unread).
    struct IdlePlatform : test_support::FakeInputPlatform {
        int answers = -1;
        // Atomic because the loop's thread counts it up while the test's thread reads it.
        std::atomic<int> callsAfterAnswer = 0;
        std::optional<std::chrono::steady_clock::time_point> idle() override {
            pollfd out{answers, POLLIN, 0};
            // The zero timeout makes this a plain look at the pipe. The counter is raised only if
            // the answer is waiting there, so an idle call made before the answer is not counted
            // and simply asks to be called again. The second counted call returns no time, which
            // ends the requests.
            if (::poll(&out, 1, 0) == 1 && ++callsAfterAnswer >= 2) {
                return std::nullopt;
            }
            return std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        }
    };
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    IdlePlatform platform;
    // Set before the thread starts, so idle() never sees the initial -1 while the loop is running.
    platform.answers = out[0];
    std::thread loop([&] { pokelet::runLoop(in[0], out[1], platform); });
    const std::string line = R"({"id":1,"op":"permissions"})"
                             "\n";
    ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // Bounds the wait, so a loop that makes no idle calls fails the test after ten seconds instead
    // of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform.callsAfterAnswer < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(in[1]);
    // The write end must be closed before this, as end of input is what lets the loop return;
    // otherwise the join would wait forever.
    loop.join();
    // Read after the join and compared exactly, so a further call made after the platform asked
    // for nothing would also fail.
    EXPECT_EQ(platform.callsAfterAnswer, 2);
    ::close(in[0]);
    ::close(out[0]);
    ::close(out[1]);
}

}  // namespace
}  // namespace pokelet_test
