// SPDX-License-Identifier: Apache-2.0
// A helper program started with its standard streams on pipes that the test
// drives by hand: it can make the helper's ends non-blocking, stop reading,
// or close them early, as a host application might.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace test_support {

struct StreamModes {
    bool nonBlockingStdin = false;
    bool nonBlockingStdout = false;
};

struct Ending {
    int exitStatus = -1;  // the exit code, or -1 when killed by a signal
    int signal = 0;
    std::string err;
};

class PipedChild {
  public:
    // `environment`: "NAME=value" entries added to the test's own.
    PipedChild(const std::string& program, StreamModes modes,
               const std::vector<std::string>& environment = {});
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    // Writes all of `bytes` to the helper's standard input (blocking).
    void write(const std::string& bytes);
    void closeInput();
    void closeOutput();

    // Reads until `count` more lines have arrived, or the output ends, or
    // the deadline passes; returns what arrived.
    std::string readLines(std::size_t count, std::chrono::seconds deadline);
    // Reads everything until the helper closes its output.
    std::string readToEnd(std::chrono::seconds deadline);
    // Waits until the output pipe holds at least `bytes` unread bytes.
    bool waitUntilOutputHolds(std::size_t bytes, std::chrono::seconds deadline);

    pid_t pid() const { return pid_; }
    // The most resident memory the running helper has had since it started
    // (VmHWM); -1 when it cannot be read. Unlike the rusage of a child, this
    // leaves out the copy of the test process it was forked from.
    long peakResidentKiB() const;

    // Closes what is still open, waits for the helper and collects stderr.
    Ending finish(std::chrono::seconds deadline);

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string pending_;  // read past the last line that readLines returned
    std::string errText_;
};

}  // namespace test_support
