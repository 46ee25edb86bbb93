// SPDX-License-Identifier: Apache-2.0
// How busy the machine's CPUs are, as the kernel's pressure accounting
// counts it: the time during which some runnable task waited for a CPU. A
// client that reads its events late on a loaded machine is such a task, so
// the share of a recent stretch of time spent so tells how long borrowed
// keycodes must keep their characters.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace pokelet::x11 {

// The cumulative "some" stall time, in microseconds, of a CPU pressure file
// ("some avg10=0.00 avg60=0.00 avg300=0.00 total=1234"); nothing when the
// text has no such line.
std::optional<std::uint64_t> someStallMicroseconds(std::string_view pressureText);

// Samples of the stall time, each taken when the caller marks a moment, and
// the share of the time since such a moment that some task waited.
class CpuStall {
  public:
    using Clock = std::chrono::steady_clock;

    // The kernel's file by default; another path in tests.
    explicit CpuStall(std::string pressureFile = "/proc/pressure/cpu");

    // Remembers the stall time at `at`; keeps the samples of the last
    // seconds only.
    void mark(Clock::time_point at);
    // The share (0 to 1) of the time from the latest mark at or before
    // `since` until `now` during which some task waited for a CPU; nothing
    // when the kernel does not say or no mark is that old.
    std::optional<double> shareSince(Clock::time_point since, Clock::time_point now);

  private:
    std::optional<std::uint64_t> read() const;

    struct Sample {
        Clock::time_point at;
        std::uint64_t stallMicroseconds = 0;
    };
    std::string file_;
    std::deque<Sample> samples_;
};

}  // namespace pokelet::x11
