// SPDX-License-Identifier: Apache-2.0
// Where the compared work of a run executes: the CPUs the benchmark may use,
// one of them for the calling thread and the helpers' main threads at a time,
// and how fast each of them is.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <vector>

namespace bench {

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

// Milliseconds a fixed chain of dependent integer steps takes on the calling
// thread: a measure of the core's speed alone, with no memory traffic.
double busyLoopMillis();

// Prints each usable CPU's time for the same busy loop against the fastest
// one's: why the work is placed on one core at a time. The shortest of five
// tries, as another process may take the core during some of them.
void printCpuSpeeds(const Cpus& cpus);

}  // namespace bench
