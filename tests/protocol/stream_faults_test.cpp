// SPDX-License-Identifier: Apache-2.0
// Both helpers over pipes that a host drives badly: non-blocking standard
// streams, a host that stops reading, one that closes the output early. Each
// line still gets exactly one whole answer, in order, and the helper ends
// with status 0 and nothing on standard error.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/piped_child.h"

namespace {

using nlohmann::json;
using std::chrono::seconds;
using test_support::PipedChild;
using test_support::StreamModes;

// A helper and a request it answers without a display.
struct Program {
    const char* name;
    const char* path;
    std::string (*request)(int id);
};

std::string planRequest(int id) {
    return R"({"id":)" + std::to_string(id) +
           R"(,"op":"plan_records","ownerPID":500,"records":[{"pid":7,"scName":"x"}]})"
           "\n";
}

std::string keyPlanRequest(int id) {
    return R"({"id":)" + std::to_string(id) +
           R"(,"op":"key_plan","keys":["cmd","c"]})"
           "\n";
}

const Program kPrograms[] = {
    {"peerlet", PEERLET_PROGRAM, planRequest},
    {"pokelet", POKELET_PROGRAM, keyPlanRequest},
};

// Every line whole, answered once, in order, ids 1..count.
void expectAnswersInOrder(const std::string& out, int count, const std::string& context) {
    ASSERT_TRUE(out.empty() || out.back() == '\n') << context << ": a line without its line feed";
    int expectedId = 1;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t newline = out.find('\n', start);
        json answer = json::parse(out.substr(start, newline - start), nullptr, false);
        ASSERT_FALSE(answer.is_discarded()) << context << ": broken line at byte " << start;
        ASSERT_EQ(answer["id"], expectedId) << context;
        ASSERT_EQ(answer["ok"], true) << context << ": " << answer.dump();
        ++expectedId;
        start = newline + 1;
    }
    EXPECT_EQ(expectedId - 1, count) << context << ": answers received";
}

void expectCleanEnd(PipedChild& child, const std::string& context) {
    test_support::Ending ending = child.finish(seconds(30));
    EXPECT_EQ(ending.signal, 0) << context;
    EXPECT_EQ(ending.exitStatus, 0) << context;
    EXPECT_EQ(ending.err, "") << context;
}

// Requests arrive one at a time, each after the previous answer, so the
// helper finds its input empty between them.
TEST(StreamFaults, RequestsTricklingIntoAnEmptyPipe) {
    const StreamModes modes[] = {{false, false}, {true, false}, {true, true}};
    for (const Program& program : kPrograms) {
        for (StreamModes mode : modes) {
            const std::string context = std::string(program.name) + " stdin " +
                                        (mode.nonBlockingStdin ? "non-blocking" : "blocking") +
                                        ", stdout " +
                                        (mode.nonBlockingStdout ? "non-blocking" : "blocking");
            PipedChild child(program.path, mode);
            std::string out;
            constexpr int kRequests = 5;
            for (int id = 1; id <= kRequests; ++id) {
                // A line sent in two pieces: the helper sees half a line first.
                const std::string request = program.request(id);
                child.write(request.substr(0, 10));
                std::this_thread::yield();
                child.write(request.substr(10));
                out += child.readLines(1, seconds(30));
            }
            child.closeInput();
            out += child.readToEnd(seconds(30));
            expectAnswersInOrder(out, kRequests, context);
            expectCleanEnd(child, context);
        }
    }
}

// The host writes many requests and reads nothing until the helper has
// filled the output pipe; then it reads everything.
TEST(StreamFaults, HostStopsReadingThenResumes) {
    constexpr int kRequests = 20000;
    for (const Program& program : kPrograms) {
        for (bool nonBlocking : {false, true}) {
            const std::string context = std::string(program.name) + " stdout " +
                                        (nonBlocking ? "non-blocking" : "blocking");
            PipedChild child(program.path, StreamModes{nonBlocking, nonBlocking});
            std::thread writer([&] {
                std::string all;
                for (int id = 1; id <= kRequests; ++id) {
                    all += program.request(id);
                }
                child.write(all);
                child.closeInput();
            });
            // A full pipe is the witness that the helper had to wait for us.
            EXPECT_TRUE(child.waitUntilOutputHolds(60000, seconds(60))) << context;
            std::string out = child.readToEnd(seconds(120));
            writer.join();
            expectAnswersInOrder(out, kRequests, context);
            expectCleanEnd(child, context);
        }
    }
}

// The host closes its reading end before the helper answers: writes fail
// with EPIPE, which must end the helper quietly, not kill it.
TEST(StreamFaults, HostClosesTheOutputEarly) {
    for (const Program& program : kPrograms) {
        for (bool nonBlocking : {false, true}) {
            const std::string context = std::string(program.name) + " stdout " +
                                        (nonBlocking ? "non-blocking" : "blocking");
            PipedChild child(program.path, StreamModes{false, nonBlocking});
            child.closeOutput();
            std::string requests;
            for (int id = 1; id <= 100; ++id) {
                requests += program.request(id);
            }
            child.write(requests);
            expectCleanEnd(child, context);
        }
    }
}

}  // namespace
