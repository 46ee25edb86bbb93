// SPDX-License-Identifier: Apache-2.0
// Line-oriented JSON transport shared by both helpers: a reader that splits
// standard input into lines, and `emit`, which writes one compact JSON line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace common {

// One line of input without its terminator ("\n" or "\r\n").
struct Line {
    std::string text;      // the bytes kept; at most the reader's limit + 1
    std::size_t length{};  // the full length in bytes, however much was kept
};

// Reads lines from a file descriptor. A last line without a terminator is
// still a line; empty lines are lines. Bytes beyond `keepLimit` + 1 of a line
// are counted but not stored, so an over-long line costs no memory.
class LineReader {
  public:
    explicit LineReader(int fd, std::size_t keepLimit = std::string::npos - 1);
    // The next line, or nothing at the end of input (or on a read error).
    std::optional<Line> next();
    // Whether next() can answer without reading: a whole line (or the end
    // of the input) is already buffered.
    bool hasBufferedLine() const;

  private:
    bool fill();

    int fd_;
    std::size_t keepLimit_;
    std::string buffer_;
    std::size_t start_ = 0;
    bool ended_ = false;
};

// Serialises `value` compactly: non-ASCII as UTF-8, "/" written as "\/".
// Throws nlohmann::json::exception when the value cannot be serialised.
std::string serialize(const nlohmann::json& value);

// Writes `value` and a line feed to `fd` in one write (continued only if the
// kernel takes part of it). Returns false when the output is gone, which ends
// the caller's loop. A value that cannot be serialised writes nothing and
// returns true.
bool emit(int fd, const nlohmann::json& value);

// Writes `size` bytes (a whole line, its terminator included) to `fd` in one
// write, continued only if the kernel takes part of it. Returns false when
// the output is gone.
bool writeAll(int fd, const char* data, std::size_t size);

// Makes a failed write return EPIPE instead of killing the process.
void ignoreBrokenPipe();

}  // namespace common
