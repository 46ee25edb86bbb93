// SPDX-License-Identifier: Apache-2.0
// A running helper (peerlet or pokelet) over pipes, driven as a host drives
// it: one request line written, the whole answer line read, timed between.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class Helper {
  public:
    // Starts `program` with DISPLAY set to `display`.
    Helper(const std::string& program, const std::string& display);
    // Starts `program` with the "NAME=value" entries of `environment` set.
    Helper(const std::string& program, const std::vector<std::string>& environment);
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Milliseconds from writing `line` (with its line feed) to reading the
    // whole answer line; negative when the answer is not a success or the
    // helper is gone.
    double request(const std::string& line);
    // A peerlet capture of the display into 1920 x 1200 at quality 60, timed
    // as request() times it.
    double capture(const std::string& displayId);
    void version();

    // The latest answer, with its line feed.
    std::string lastLine() const { return line_.substr(0, length_); }
    pid_t pid() const { return pid_; }

    // Waits until the helper has done what it does on its own after an
    // answer (readying its buffers, which includes waiting for the X server
    // to fill its shared memory once) and is waiting for the next request:
    // its main thread is blocked reading standard input or polling it
    // together with the X connection. Ten seconds at most.
    void awaitIdle() const;
    // Whether the helper's main thread is blocked in read(0, ...) or in a
    // poll of two descriptors without a timeout, as /proc tells.
    bool waitingForRequest() const;

    // Milliseconds of CPU time the helper has used, on all its threads.
    double cpuMillis() const;
    std::string peakMemory() const;

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string line_;  // the latest answer is its first length_ bytes
    std::size_t length_ = 0;
};

}  // namespace bench
