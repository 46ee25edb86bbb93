// SPDX-License-Identifier: Apache-2.0
#include "bench/cpu_placement.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "bench/timings.h"

namespace bench {

// Keeps compared work on one CPU at a time and shows how much the CPUs differ in speed. The
// affinity mask found at construction is the base for everything else: it yields the list that
// runs rotate through, and it is what a pinning scope gives back at its end. Build this object
// before any pinning, or the list would hold just the pinned CPU.
Cpus::Cpus() {
    CPU_ZERO(&mask_);
    sched_getaffinity(0, sizeof mask_, &mask_);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask_)) {
            list_.push_back(cpu);
        }
    }
}

// The second remainder keeps negative runs in range: with 4 CPUs, run -1 gives -1, then 3, the
// last entry.
int Cpus::forRun(int run) const {
    const int count = static_cast<int>(list_.size());
    return list_[static_cast<std::size_t>(((run % count) + count) % count)];
}

PinnedToCpu::PinnedToCpu(const Cpus& cpus, int cpu, std::vector<pid_t> helpers)
    : all_(cpus.mask()), helpers_(std::move(helpers)) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    for (pid_t pid : helpers_) {
        // A thread's id is its process's id for the main thread alone; the
        // list is read again each time, as threads may have started since.
        std::error_code error;
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
        // With the error code, a directory that cannot be opened gives an empty range instead of
        // an exception.
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            const pid_t tid = std::stoi(task.path().filename().string());
            sched_setaffinity(tid, sizeof all_, tid == pid ? &one : &all_);
        }
    }
}

// The helpers' other threads already have the full mask, so restoring each main thread by its
// process id is enough.
PinnedToCpu::~PinnedToCpu() {
    sched_setaffinity(0, sizeof all_, &all_);
    for (pid_t pid : helpers_) {
        sched_setaffinity(pid, sizeof all_, &all_);
    }
}

double busyLoopMillis() {
    // Being volatile, the seed must be read at run time, so the loop's result cannot be computed
    // in advance.
    static volatile std::uint64_t seed = 88172645463325252u;
    const auto start = Clock::now();
    std::uint64_t x = seed;
    for (int i = 0; i < 1000000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    asm volatile("" : : "r"(x));  // uses the result: the loop is not optimized away
    return millisSince(start);
}

void printCpuSpeeds(const Cpus& cpus) {
    std::vector<double> millis;
    for (int cpu : cpus.list()) {
        const PinnedToCpu pinned(cpus, cpu);
        double shortest = busyLoopMillis();
        for (int i = 1; i < 5; ++i) {
            shortest = std::min(shortest, busyLoopMillis());
        }
        millis.push_back(shortest);
    }
    const double fastest = *std::min_element(millis.begin(), millis.end());
    std::string line;
    for (std::size_t i = 0; i < millis.size(); ++i) {
        char entry[48];
        std::snprintf(entry, sizeof entry, "%sCPU %d %.2fx", i == 0 ? "" : ", ", cpus.list()[i],
                      millis[i] / fastest);
        // Shortest times of 2.0 and 2.5 ms on CPUs 0 and 1 print as "CPU 0 1.00x, CPU 1 1.25x".
        line += entry;
    }
    std::printf(
        "%-28s %s (time of a fixed busy loop against the fastest; each run puts the compared "
        "work on the next of them)\n",
        "CPU speed", line.c_str());
}

}  // namespace bench
