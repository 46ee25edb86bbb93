// SPDX-License-Identifier: Apache-2.0
// Runs the built pokelet over pipes. The production backend has no display,
// so every request that would post input is refused by the permission check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace {

using nlohmann::json;
using test_support::ChildResult;

// Starts the program as a child process, writes request lines to its input and compares the
// replies on its output, which tests reading, parsing, dispatch and writing together. The finished
// process goes through responses, which checks how it ended and parses its output, and the result
// is compared with replies built by failure and success. The lines of a test share one process, so
// a lost or extra reply shows up as a mismatch in the list.
ChildResult run(const std::string& input) {
    return test_support::runChild(POKELET_PROGRAM, input);
}

// Every output line parsed, after checking that the process ended well.
std::vector<json> responses(const ChildResult& result) {
    // None of these checks stops the function, so after a crash the replies written before it are
    // still parsed and compared.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.err, "");
    // The last reply needs its newline too. Empty output passes, as the run without input
    // requires.
    EXPECT_TRUE(result.out.empty() || result.out.back() == '\n');
    std::vector<json> parsed;
    for (const std::string& line : test_support::lines(result.out)) {
        parsed.push_back(json::parse(line));
    }
    return parsed;
}

// The id is a json value because it may be a number, a string or null; null stands in when the
// line gave no usable request.
json failure(json id, const char* code) {
    return json{{"id", std::move(id)}, {"ok", false}, {"error", code}};
}

json success(json id, json data) {
    return json{{"id", std::move(id)}, {"ok", true}, {"data", std::move(data)}};
}

TEST(PokeletProtocol, AnswersEachLineInOrder) {
    const json noPermissions = {
        {"screenRecording", false}, {"postEvents", false}, {"accessibility", false}};
    // The blank line and the array each get a reply, so replies pair with lines one to one. A
    // carriage return before the newline is tolerated, and the last line is answered although no
    // newline ends it.
    const std::string input =
        "{\"id\":1,\"op\":\"permissions\"}\n"
        "\n"
        "[1,2]\n"
        "{\"id\":2,\"op\":\"click\",\"x\":1,\"y\":2}\r\n"
        "{\"id\":3,\"op\":\"key_plan\",\"keys\":[\"cmd\",\"c\"]}\n"
        "{\"id\":4,\"op\":\"release_all\"}\n"
        "{\"id\":5,\"op\":\"release_all\",\"keys\":[\"shift\"]}\n"
        "{\"id\":6,\"op\":\"type\",\"text\":\"hi\"}\n"
        "{\"id\":7,\"op\":\"session_locked\"}\n"
        "{\"id\":8,\"op\":\"wake_display\"}\n"
        "{\"id\":9,\"op\":\"request_permission\",\"kind\":\"events\"}\n"
        "{\"id\":10,\"op\":\"drag\",\"path\":[]}\n"
        "{\"id\":11,\"op\":\"nope\"}";
    // Planning a key needs no permission, and neither does release_all with nothing held and no
    // keys named; naming shift does. The drag has an empty path but reports the permission, which
    // is checked first.
    const std::vector<json> expected = {
        success(1, noPermissions),
        failure(nullptr, "invalid_json"),
        failure(nullptr, "invalid_json"),
        failure(2, "permission_missing:accessibility"),
        success(3, {{"keyCode", 8}, {"flags", 0x100000}}),
        success(4, json::object()),
        failure(5, "permission_missing:accessibility"),
        failure(6, "permission_missing:accessibility"),
        failure(7, "lock_state_unavailable"),
        failure(8, "display_wake_failed"),
        success(9, noPermissions),
        failure(10, "permission_missing:accessibility"),
        failure(11, "unknown_op"),
    };
    EXPECT_EQ(responses(run(input)), expected);
}

TEST(PokeletProtocol, WritesCompactLinesWithTheSolidusEscaped) {
    ChildResult result =
        run("{\"id\":\"a/b é\",\"op\":\"live_key_plan\",\"code\":\"Slash\","
            "\"modifiers\":0,\"text\":\"/\"}\n");
    // Called for its checks on the exit and the JSON; the parsed replies would no longer show how
    // the text was escaped.
    responses(result);
    EXPECT_NE(result.out.find(R"("id":"a\/b é")"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(R"("text":"\/")"), std::string::npos) << result.out;
    // The id itself contains a space, so the search starts behind its last letter, which takes two
    // bytes in UTF-8.
    EXPECT_EQ(result.out.find(' ', result.out.find("é") + 2), std::string::npos) << result.out;
}

TEST(PokeletProtocol, EndsQuietlyWithoutInput) {
    ChildResult result = run("");
    EXPECT_TRUE(responses(result).empty());
}

TEST(PokeletProtocol, SurvivesHostileLines) {
    // The brackets balance and the line stays below 1 MiB, so neither syntax nor length explains
    // the refusal: the depth does.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // 50 MB of opening brackets: not JSON, and nested far too deeply.
    const std::string hugeAndDeep(50u * 1024 * 1024, '[');
    // Strings with a NUL byte need an explicit length, or they would end at that byte. 1e999
    // overflows a double and fails in parsing, while the 30-digit id becomes a double and is
    // echoed. 1e308 is a finite number, so it parses and has to be refused by the range check of
    // its field. The plain key_plan at the end shows that the process still answers after all of
    // this.
    const std::vector<std::pair<std::string, json>> lines = {
        {"{\"id\":1,\"op\":\"\xff\xfe\"}", failure(nullptr, "invalid_json")},
        {"\xc3\x28", failure(nullptr, "invalid_json")},
        {std::string("{\"id\":2,\0\"op\":\"x\"}", 19), failure(nullptr, "invalid_json")},
        {std::string("\0\0\0", 3), failure(nullptr, "invalid_json")},
        {"{\"id\":" + deep + ",\"op\":\"permissions\"}", failure(nullptr, "invalid_json")},
        {hugeAndDeep, failure(nullptr, "invalid_json")},
        {"{\"id\":1e999,\"op\":\"x\"}", failure(nullptr, "invalid_json")},
        {"{\"id\":-1e999,\"op\":\"x\"}", failure(nullptr, "invalid_json")},
        {"{\"id\":123456789012345678901234567890,\"op\":\"x\"}",
         failure(123456789012345678901234567890.0, "unknown_op")},
        {"{\"id\":4,\"op\":\"display_is_asleep\",\"displayId\":1e308}",
         failure(4, "invalid_display")},
        {"{\"id\":5,\"op\":\"mouse_down\",\"count\":-1e308}", failure(5, "invalid_count")},
        {"{\"id\":6,\"op\":\"live_key_plan\",\"code\":\"KeyA\",\"modifiers\":1e308}",
         failure(6, "invalid_modifiers")},
        {"{\"id\":7,\"op\":\"scroll\",\"x\":1,\"y\":-1.7976931348623157e308}",
         failure(7, "permission_missing:accessibility")},
        {"{\"id\":8,\"op\":\"key_plan\",\"keys\":[\"a\"]}",
         success(8, {{"keyCode", 0}, {"flags", 0}})},
    };
    std::string input;
    std::vector<json> expected;
    for (const auto& [line, response] : lines) {
        input += line + "\n";
        expected.push_back(response);
    }
    EXPECT_EQ(responses(run(input)), expected);
}

// Lines up to 1 MiB are parsed whole, so a large id still comes back; a
// longer line is refused unparsed, which keeps memory bounded.
TEST(PokeletProtocol, ParsesLinesUpToAMebibyte) {
    constexpr std::size_t kLimit = 1024 * 1024;
    const std::string prefix = "{\"op\":\"nope\",\"id\":\"";
    // Leaves room for the prefix and the closing quote and brace: 1048576 - 19 - 2 = 1048555
    // letters. The newline does not count toward the limit, and one more x makes the second line
    // too long.
    const std::string atLimit(kLimit - prefix.size() - 2, 'x');
    ChildResult result = run(prefix + atLimit + "\"}\n" + prefix + atLimit + "x\"}\n{\"id\":2}\n");
    std::vector<json> answers = responses(result);
    // Fatal, because the indexing below needs all three replies.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], failure(atLimit, "unknown_op"));
    EXPECT_EQ(answers[1], failure(nullptr, "invalid_json"));
    // The rest of the overlong line is skipped, so the next request is read from its own start;
    // having no op, it counts as unknown.
    EXPECT_EQ(answers[2], failure(2, "unknown_op"));
}

}  // namespace
