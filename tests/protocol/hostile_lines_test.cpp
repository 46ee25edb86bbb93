// SPDX-License-Identifier: Apache-2.0
// Lines a hostile or broken host might send, through both built programs:
// each is answered exactly once as documented, the loop goes on, and the
// helper's memory stays bounded however long the line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/piped_child.h"

namespace {

using nlohmann::json;
using std::chrono::seconds;

// Runs one table of odd input lines against two helper programs and compares each answer with the
// one the table expects. A Program supplies the start of a valid request and its standard answers;
// each Case builds its line and picks its answer from that Program, so a single table serves both.
// The test sends the lines from a second thread, reads one answer per line and matches them by
// position, so the order of the table is the order of the answers.
constexpr std::size_t kFiftyMegabytes = 50u * 1024 * 1024;

// A program, a request it answers without a display (an object still open,
// so that cases can add members) and how it answers a line that is no
// request, one too long, and the request itself.
struct Program {
    const char* name;
    const char* path;
    // The closing brace is left off on purpose: a case appends members such as ,"x":1 and must
    // then add the brace itself.
    std::string open;
    json notJson;
    json tooLong;
    json answer;  // for the request with "id" 1
};

// The id is any JSON value, because a line that could not be read is answered with 0 by one
// program and with null by the other.
json failure(json id, const char* code) {
    return json{{"id", std::move(id)}, {"ok", false}, {"error", code}};
}

const Program& peerlet() {
    static const Program program{
        "peerlet",
        PEERLET_PROGRAM,
        R"({"id":1,"op":"plan_records","ownerPID":500,"records":[])",
        failure(0, "capture_failed"),
        failure(0, "invalid_capture_request"),
        json{{"id", 1},
             {"ok", true},
             {"data",
              {{"excludedPIDs", json::array()}, {"maxJPEGBytes", 523260}, {"hiddenApps", 5}}}},
    };
    return program;
}

// Both refusals are the same here, so unlike peerlet's answers they do not tell a line that is too
// long from one that is not JSON.
const Program& pokelet() {
    static const Program program{
        "pokelet",
        POKELET_PROGRAM,
        R"({"id":1,"op":"key_plan","keys":["a"])",
        failure(nullptr, "invalid_json"),
        failure(nullptr, "invalid_json"),
        json{{"id", 1}, {"ok", true}, {"data", {{"keyCode", 0}, {"flags", 0}}}},
    };
    return program;
}

struct Case {
    const char* what;
    // A function rather than a stored string, so a 50 MB line exists only while it is being sent.
    std::function<std::string(const Program&)> line;
    std::function<json(const Program&)> answer;
};

// Builds balanced empty arrays: a depth of 2 gives [[]]. The text is twice as long as the depth,
// so 100000 takes 200000 bytes and passes peerlet's line limit, while 30000 takes 60000 and does
// not.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The number cases turn on the range of a double, not on precision: a 30-digit integer is accepted
// and 1e-400 too, but 1e400 and 5000 nines are too large and count as invalid JSON.
const std::vector<Case>& cases() {
    auto notJson = [](const Program& p) { return p.notJson; };
    auto tooLong = [](const Program& p) { return p.tooLong; };
    auto answered = [](const Program& p) { return p.answer; };
    // The std::function members copy the three local lambdas, so the static table stays valid
    // after this call returns. In the duplicate id case, substr(1) drops the opening brace, giving
    // {"id":7,"id":1,... and an answer with id 1.
    static const std::vector<Case> table = {
        {"a request padded to 50 MB",
         [](const Program& p) {
             // The padding is a valid JSON string, so length is the only thing wrong with this
             // line.
             return p.open + R"(,"pad":")" + std::string(kFiftyMegabytes, 'x') + "\"}";
         },
         tooLong},
        {"50 MB of opening brackets",
         [](const Program&) { return std::string(kFiftyMegabytes, '['); }, tooLong},
        {"nesting 100000 deep",
         [](const Program& p) { return p.open + ",\"x\":" + nested(100000) + "}"; },
         [](const Program& p) { return p.name == std::string("peerlet") ? p.tooLong : p.notJson; }},
        // Within peerlet's line limit: parsed, and the unknown member ignored.
        {"nesting 30000 deep",
         [](const Program& p) { return p.open + ",\"x\":" + nested(30000) + "}"; },
         [](const Program& p) { return p.name == std::string("peerlet") ? p.answer : p.notJson; }},
        {"nesting 512 deep",
         [](const Program& p) { return p.open + ",\"x\":" + nested(510) + "}"; }, answered},
        {"invalid UTF-8 in a string",
         [](const Program& p) { return p.open + ",\"x\":\"\xff\xfe\"}"; }, notJson},
        {"invalid UTF-8 outside strings", [](const Program&) { return std::string("\xc3\x28"); },
         notJson},
        {"an overlong encoding of a solidus",
         [](const Program& p) { return p.open + ",\"x\":\"\xc0\xaf\"}"; }, notJson},
        {"a NUL byte after a whole request",
         [](const Program& p) { return p.open + "}" + std::string(1, '\0') + "junk"; }, notJson},
        {"a NUL byte inside a string",
         [](const Program& p) { return p.open + ",\"x\":\"a" + std::string(1, '\0') + "b\"}"; },
         notJson},
        {"only NUL bytes", [](const Program&) { return std::string(3, '\0'); }, notJson},
        {"a lone high surrogate", [](const Program& p) { return p.open + R"(,"x":"\ud800"})"; },
         notJson},
        {"a lone low surrogate", [](const Program& p) { return p.open + R"(,"x":"\udc00"})"; },
         notJson},
        {"surrogates in the wrong order",
         [](const Program& p) { return p.open + R"(,"x":"\udc00\ud800"})"; }, notJson},
        {"a proper surrogate pair",
         [](const Program& p) { return p.open + R"(,"x":"\ud83d\ude00"})"; }, answered},
        {"a number beyond a double", [](const Program& p) { return p.open + R"(,"x":1e400})"; },
         notJson},
        {"a negative number beyond a double",
         [](const Program& p) { return p.open + R"(,"x":-1e400})"; }, notJson},
        {"a number below the smallest double",
         [](const Program& p) { return p.open + R"(,"x":1e-400})"; }, answered},
        {"an integer beyond 64 bits",
         [](const Program& p) { return p.open + R"(,"x":123456789012345678901234567890})"; },
         answered},
        {"a 5000-digit number",
         [](const Program& p) { return p.open + ",\"x\":" + std::string(5000, '9') + "}"; },
         notJson},
        // Of two members with one name, the last counts.
        {"duplicate ids", [](const Program& p) { return "{\"id\":7," + p.open.substr(1) + "}"; },
         answered},
        {"duplicate ops, the last unknown",
         [](const Program& p) { return p.open + R"(,"op":"nope"})"; },
         [](const Program& p) {
             // peerlet uses this code for lines that are too long as well, but here the id is 1
             // and not 0, which shows that the request was parsed.
             return p.name == std::string("peerlet") ? failure(1, "invalid_capture_request")
                                                     : failure(1, "unknown_op");
         }},
    };
    return table;
}

// Under AddressSanitizer freed memory is held back (256 MB by default) to
// catch use after free; a small quarantine keeps the peak about the program.
std::string sanitizerOptions() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    // A std::string must not be built from a null pointer, which getenv returns when the variable
    // is unset.
    std::string options = inherited != nullptr ? inherited : "";
    // Inherited options are kept and joined with a colon: "a=1" gives
    // "ASAN_OPTIONS=a=1:quarantine_size_mb=8", and an empty value adds no colon.
    return "ASAN_OPTIONS=" + options + (options.empty() ? "" : ":") + "quarantine_size_mb=8";
}

TEST(HostileLines, EachIsAnsweredOnceAsDocumented) {
    for (const Program* program : {&peerlet(), &pokelet()}) {
        test_support::PipedChild child(program->path, {}, {"DISPLAY=:65535", sanitizerOptions()});
        // Sending from its own thread lets this one read meanwhile; otherwise full pipes could
        // leave both sides waiting. The lambda refers to child and program, so the thread must be
        // joined before they go out of scope.
        std::thread writer([&] {
            for (const Case& c : cases()) {
                child.write(c.line(*program) + "\n");
            }
            // A plain request comes last, to show that the helper still works after all the bad
            // lines.
            child.write(program->open + "}\n");
        });
        std::string out = child.readLines(cases().size() + 1, seconds(300));
        writer.join();
        // Read while the helper waits for more input: over 100 MB were sent.
        const long peak = child.peakResidentKiB();
        // Without this check, a peak reported as 0 would pass the upper limit below.
        EXPECT_GT(peak, 0) << program->name;
        EXPECT_LT(peak, 100 * 1024) << program->name;
        child.closeInput();
        // The expected answers have all been read, so any text left over would be an extra one.
        EXPECT_EQ(child.readToEnd(seconds(60)), "") << program->name << ": one answer per line";
        test_support::Ending ending = child.finish(seconds(30));
        EXPECT_EQ(ending.exitStatus, 0) << program->name;
        EXPECT_EQ(ending.err, "") << program->name;

        std::vector<json> answers;
        std::size_t start = 0;
        while (start < out.size()) {
            std::size_t newline = out.find('\n', start);
            // Without a final line feed, newline is npos; substr then cuts the huge count to the
            // rest of the text, and the next line ends the loop.
            answers.push_back(json::parse(out.substr(start, newline - start)));
            start = newline == std::string::npos ? out.size() : newline + 1;
        }
        // ASSERT and not EXPECT, because the loop below indexes answers by case and would run past
        // the end if some were missing.
        ASSERT_EQ(answers.size(), cases().size() + 1) << program->name;
        for (std::size_t i = 0; i < cases().size(); ++i) {
            EXPECT_EQ(answers[i], cases()[i].answer(*program))
                << program->name << ": " << cases()[i].what;
        }
        EXPECT_EQ(answers.back(), program->answer) << program->name << ": the loop goes on";
    }
}

}  // namespace
