// SPDX-License-Identifier: Apache-2.0
// What every benchmark of a capture against its floor shares, whatever the
// display system: a running helper over pipes, the cores the compared work
// is placed on one at a time, and the ratios of medians taken per core. A
// floor benchmark times the floor and the helpers in turns, each run of the
// compared work pinned to the next core (Cpus::forRun, PinnedToCpu), keeps
// each figure with its core (Timings::add) and prints ratio() of two series:
// the geometric mean over the cores of the ratio of their medians.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start);
double median(std::vector<double> values);

// The FNV-1a display id of a monitor's name (docs/protocol.md).
std::string displayIdOf(const std::string& name);

// A running helper over pipes.
class Helper {
  public:
    // `environment`: "NAME=value" entries added to the benchmark's own.
    Helper(const std::string& program, const std::vector<std::string>& environment);
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Milliseconds from writing the request to reading the whole response
    // line; negative when the capture failed.
    double capture(const std::string& displayId);
    double request(const std::string& line);
    std::string lastLine() const { return line_.substr(0, length_); }
    pid_t pid() const { return pid_; }

    void version() { request("{\"id\":1,\"op\":\"version\"}\n"); }

    // Waits until the helper has done what it does on its own after an
    // answer (readying its buffers, which includes waiting for the display
    // server to fill its shared memory once) and is waiting for the next
    // request: its main thread is blocked reading standard input or polling
    // it together with the display connection. Ten seconds at most.
    void awaitIdle() const;
    // Whether the helper's main thread is blocked in read(0, ...) or in a
    // poll without a timeout, as /proc tells.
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

// The CPUs the benchmark may use, as it was started, and which of them
// takes the compared work of each run.
class Cpus {
  public:
    Cpus();
    const cpu_set_t& mask() const { return mask_; }
    const std::vector<int>& list() const { return list_; }
    // Round robin over the usable CPUs by the run's number.
    int forRun(int run) const;

  private:
    cpu_set_t mask_;
    std::vector<int> list_;
};

// Until the end of its scope, the calling thread and the main thread of each
// given helper run on one CPU only, and the helpers' other threads (the
// banded encoder's worker) on every CPU the benchmark may use. A child
// process or a thread inherits the mask of the thread that made it, so the
// benchmark forks and starts threads only outside such a scope.
class PinnedToCpu {
  public:
    PinnedToCpu(const Cpus& cpus, int cpu, std::vector<pid_t> helpers = {});
    ~PinnedToCpu();
    PinnedToCpu(const PinnedToCpu&) = delete;
    PinnedToCpu& operator=(const PinnedToCpu&) = delete;

  private:
    cpu_set_t all_;
    std::vector<pid_t> helpers_;
};

// Prints each usable CPU's time for the same busy loop against the fastest
// one's: why the work is placed on one core at a time.
void printCpuSpeeds(const Cpus& cpus);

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
// whatever share of the runs it took.
double ratio(const Timings& a, const Timings& b);

}  // namespace bench
