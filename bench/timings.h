// SPDX-License-Identifier: Apache-2.0
// Milliseconds measured by the benchmarks, their medians, and the ratio of two
// series taken on the same cores.
#pragma once

#include <chrono>
#include <map>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start);

// The middle value; 0 for none.
double median(std::vector<double> values);

// Milliseconds, each kept with the CPU the compared work ran on.
class Timings {
  public:
    void add(int cpu, double millis) { byCpu_[cpu].push_back(millis); }
    const std::map<int, std::vector<double>>& byCpu() const { return byCpu_; }

  private:
    std::map<int, std::vector<double>> byCpu_;
};

// Over all runs, whatever their CPU.
double median(const Timings& timings);

// `a` as a multiple of `b`: the geometric mean over the CPUs of the ratio of
// the two medians on each, so that a core's speed weighs alike on both sides
// whatever share of the runs it took. NaN when no CPU has both.
double ratio(const Timings& a, const Timings& b);

}  // namespace bench
