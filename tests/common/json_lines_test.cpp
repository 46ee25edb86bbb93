// SPDX-License-Identifier: Apache-2.0
#include "common/json_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Feeds `input` through a pipe and collects every line the reader gives.
std::vector<common::Line> readAll(const std::string& input, std::size_t keepLimit = 1 << 20) {
    // A file, not a pipe, so that input of any size can be written up front.
    FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(input.data(), 1, input.size(), file), input.size());
    // The reader works on the bare descriptor, so stdio's buffer must reach the file and the
    // offset must return to the start before it reads.
    std::fflush(file);
    std::rewind(file);
    common::LineReader reader(fileno(file), keepLimit);
    std::vector<common::Line> lines;
    while (auto line = reader.next()) {
        lines.push_back(*line);
    }
    // This also closes the descriptor the reader was given, so it comes after the last next().
    std::fclose(file);
    return lines;
}

std::vector<std::string> texts(const std::vector<common::Line>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        out.push_back(l.text);
    }
    return out;
}

TEST(LineReader, SplitsOnLineFeedsAndStripsCarriageReturnBeforeThem) {
    struct Case {
        std::string input;
        std::vector<std::string> expected;
    };
    // The row with a NUL gives its lengths, 5 and 4, because a string built from the bare literal
    // would stop at the NUL.
    const Case cases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"last without terminator", {"last without terminator"}},
        {"\n\n", {"", ""}},
        {"a\rb\n", {"a\rb"}},    // a lone CR inside a line stays
        {"a\r\r\n", {"a\r"}},    // only one CR belongs to the terminator
        {"x\n\r\n", {"x", ""}},  // a CRLF alone is an empty line
        {std::string("n\0ul\n", 5), {std::string("n\0ul", 4)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts(readAll(c.input)), c.expected) << c.input;
    }
}

TEST(LineReader, LinesLongerThanOneReadArriveWhole) {
    std::string big(200000, 'x');
    // The first line ends at a line feed, the second at the end of the input.
    auto lines = readAll(big + "\n" + big);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, big);
    EXPECT_EQ(lines[1].length, big.size());
}

TEST(LineReader, OverLongLinesKeepOnlyTheirLengthBeyondTheLimit) {
    auto lines = readAll(std::string(1000, 'y') + "\r\nok\n", 10);
    ASSERT_EQ(lines.size(), 2u);
    // The length counts all 1000 content bytes although the text was not kept, and leaves out the
    // CR of the terminator.
    EXPECT_EQ(lines[0].length, 1000u);
    // One byte more than the limit of 10 is allowed, room for a CR that may turn out to belong to
    // the terminator.
    EXPECT_LE(lines[0].text.size(), 11u);
    EXPECT_EQ(lines[1].text, "ok");
}

TEST(LineReader, CarriageReturnRightAtTheLimitStillBelongsToTheTerminator) {
    // 10 bytes of content + CRLF with a limit of 10 is within the limit.
    auto lines = readAll(std::string(10, 'z') + "\r\n", 10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].length, 10u);
    EXPECT_EQ(lines[0].text, std::string(10, 'z'));
}

TEST(Serialize, IsCompactWithEscapedSolidusAndRawUtf8) {
    struct Case {
        nlohmann::json value;
        std::string expected;
    };
    // A braced pair that starts with a string becomes an object with one key, and the mixed list
    // becomes an array. The "big" row is 2^64 - 1, which fits neither a signed 64-bit integer nor
    // a double exactly.
    const Case cases[] = {
        {{{"path", "/a/b"}}, R"({"path":"\/a\/b"})"},
        {{{"name", "Éditeur €"}}, "{\"name\":\"Éditeur €\"}"},
        {{{"list", {1, -2, true, nullptr}}}, R"({"list":[1,-2,true,null]})"},
        {{{"big", 18446744073709551615ull}}, R"({"big":18446744073709551615})"},
        {{{"quote", "a\"b\\c\n"}}, R"({"quote":"a\"b\\c\n"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::serialize(c.value), c.expected);
    }
}

TEST(Emit, WritesOneLineAndReportsAClosedOutput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A line this short fits in the pipe's buffer, so one thread can write it and read it back
    // afterwards.
    ASSERT_TRUE(common::emit(fds[1], nlohmann::json{{"id", 1}}));
    char buf[64] = {};
    ssize_t got = read(fds[0], buf, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(got)), "{\"id\":1}\n");
    close(fds[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. It
    // must be ignored before the next emit, so that the failed write comes back as false.
    common::ignoreBrokenPipe();
    EXPECT_FALSE(common::emit(fds[1], nlohmann::json{{"id", 2}}));
    close(fds[1]);
}

TEST(Emit, ValueThatCannotBeSerialisedWritesNothing) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The byte 0xff never occurs in valid UTF-8, so the value has no JSON text. The result is
    // still true: false is for an output that is closed.
    EXPECT_TRUE(common::emit(fds[1], nlohmann::json{{"bad", std::string("\xff")}}));
    // With the write end closed, read returns 0 at once; with it open, reading the empty pipe
    // would block.
    close(fds[1]);
    char buf[8];
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 0);
    close(fds[0]);
}

}  // namespace
