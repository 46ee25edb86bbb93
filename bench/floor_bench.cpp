// SPDX-License-Identifier: Apache-2.0
#include "bench/floor_bench.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace bench {

// Runs a helper program behind two pipes, times its answers and reads its state and costs from
// /proc, and places compared work on chosen CPUs. A request is written and its answer line read in
// full before the next one, so a single buffer serves them all. Timings stay grouped by the CPU
// they were taken on, and two series are compared CPU by CPU, which keeps differences in core
// speed out of the ratio.
double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. For an even count it is the upper of
// the two middle values: 1, 2, 3, 4 gives 3. No values give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string displayIdOf(const std::string& name) {
    std::uint32_t hash = 2166136261u;
    // The bytes must be unsigned: a negative char would be sign-extended and flip the upper bits
    // of the hash. The product wraps modulo 2^32.
    for (unsigned char c : name) {
        hash = (hash ^ c) * 16777619u;
    }
    return std::to_string(hash);
}

Helper::Helper(const std::string& program, const std::vector<std::string>& environment) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The child must not hold the write end of its own input, or closing it in the destructor
        // would not end that input.
        close(in[1]);
        close(out[0]);
        for (const std::string& entry : environment) {
            const auto equals = entry.find('=');
            // "DISPLAY=:5" is split at its first equals sign, and the final 1 replaces an
            // inherited value.
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails. Unlike exit, it does not flush stdio buffers copied from
        // the parent.
        _exit(127);
    }
    close(in[0]);
    // Lets a read report end of file once the child has exited, instead of blocking.
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    // Room for a whole answer, mapped before the first one comes: what
    // the host spends on reading is not the helper's.
    line_.assign(std::size_t{1} << 20, '\0');
}

Helper::~Helper() {
    // Has to come before waitpid: a helper that waits for input ends only when that input does,
    // and the wait would otherwise block.
    close(to_);
    close(from_);
    waitpid(pid_, nullptr, 0);
}

double Helper::capture(const std::string& displayId) {
    return request("{\"id\":1,\"op\":\"capture\",\"displayId\":\"" + displayId +
                   "\",\"maxWidth\":1920,\"maxHeight\":1200,\"quality\":60}\n");
}

// Gives the milliseconds from before the write to the end of the answer line, or -1 for a failed
// write, an answer cut short or one that is not ok.
double Helper::request(const std::string& line) {
    const auto start = Clock::now();
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return -1;
    }
    // Read straight into the room made once, as a host would.
    std::size_t length = 0;
    // One read may bring only part of a line. Looking at the last byte alone is enough, as nothing
    // follows the newline until the next request is sent. The test for 0 guards the index on the
    // first pass.
    while (length == 0 || line_[length - 1] != '\n') {
        if (length == line_.size()) {
            // Growth falls within the timed span, but the larger buffer is kept for later
            // requests.
            line_.resize(line_.size() * 2);
        }
        const ssize_t got = read(from_, line_.data() + length, line_.size() - length);
        if (got <= 0) {
            return -1;
        }
        length += static_cast<std::size_t>(got);
    }
    // Taken before the answer is searched, so that a long answer's scan is not charged to the
    // helper.
    const double millis = millisSince(start);
    length_ = length;
    return std::string_view(line_.data(), length).find("\"ok\":true") == std::string::npos ? -1
                                                                                           : millis;
}

// Gives up silently after ten seconds, so returning does not prove that the helper is idle.
void Helper::awaitIdle() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!waitingForRequest() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The file gives the number of the system call the main thread is blocked in, then its arguments
// in hexadecimal.
bool Helper::waitingForRequest() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
    long number = -1;
    std::string first, second, third;
    if (!(file >> number >> first >> second >> third)) {
        return false;  // running, or the file cannot be read
    }
    const auto value = [](const std::string& hex) { return std::stoull(hex, nullptr, 16); };
    // The first argument of read is the descriptor; 0 is the stdin that requests arrive on.
    if (number == SYS_read) {
        return value(first) == 0;
    }
#ifdef SYS_poll
    if (number == SYS_poll) {
        // Two descriptors and no time limit. The timeout is a 32-bit int, so the mask drops the
        // register's upper half: ffffffff and ffffffffffffffff both match.
        return value(second) == 2 && (value(third) & 0xFFFFFFFFu) == 0xFFFFFFFFu;  // -1
    }
#endif
    // Here the third argument is a pointer to the timeout, and null means no limit.
    return number == SYS_ppoll && value(second) == 2 && value(third) == 0;
}

double Helper::cpuMillis() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // After the command name in parentheses: state is field 3, utime 14,
    // stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);
        }
    }
    // At 100 ticks per second, 25 ticks are 250 ms, and one tick is the finest step this can show.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string Helper::peakMemory() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // 6 is the length of the label, so "VmHWM:   5120 kB" gives "5120 kB".
            return line.substr(line.find_first_not_of(" \t", 6));
        }
    }
    return "?";
}

Cpus::Cpus() {
    // The mask is read once, here; an object made while the thread is pinned would know one CPU
    // only.
    CPU_ZERO(&mask_);
    sched_getaffinity(0, sizeof mask_, &mask_);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask_)) {
            list_.push_back(cpu);
        }
    }
}

int Cpus::forRun(int run) const {
    const int count = static_cast<int>(list_.size());
    // A negative run still gives a valid index: with 4 CPUs, -3 becomes 1.
    return list_[static_cast<std::size_t>(((run % count) + count) % count)];
}

PinnedToCpu::PinnedToCpu(const Cpus& cpus, int cpu, std::vector<pid_t> helpers)
    : all_(cpus.mask()), helpers_(std::move(helpers)) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    for (pid_t pid : helpers_) {
        // A thread's id is its process's id for the main thread alone;
        // the list is read again each time, as threads may have started
        // since.
        std::error_code error;
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            const pid_t tid = std::stoi(task.path().filename().string());
            // Only the main thread shares the caller's CPU. Other threads get the full mask
            // explicitly, as one started by a pinned thread would have inherited the single CPU.
            sched_setaffinity(tid, sizeof all_, tid == pid ? &one : &all_);
        }
    }
}

PinnedToCpu::~PinnedToCpu() {
    sched_setaffinity(0, sizeof all_, &all_);
    for (pid_t pid : helpers_) {
        sched_setaffinity(pid, sizeof all_, &all_);
    }
}

namespace {

// Milliseconds a fixed chain of dependent integer steps takes on the calling
// thread: a measure of the core's speed alone, with no memory traffic.
double busyLoopMillis() {
    // A volatile read hides the value from the optimizer, which could otherwise work out the loop
    // beforehand.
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

}  // namespace

// The shortest of five tries, as another process may take the core during
// some of them.
void printCpuSpeeds(const Cpus& cpus) {
    std::vector<double> millis;
    for (int cpu : cpus.list()) {
        // Ends with each pass, so the full mask is back before the next CPU is chosen.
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
        line += entry;
    }
    std::printf(
        "%-28s %s (time of a fixed busy loop against the fastest; each run puts the compared "
        "work on the next of them)\n",
        "CPU speed", line.c_str());
}

// Pools the values of all CPUs, so a CPU with more runs weighs more here than in the ratio.
double median(const Timings& timings) {
    std::vector<double> all;
    for (const auto& [cpu, values] : timings.byCpu()) {
        all.insert(all.end(), values.begin(), values.end());
    }
    return median(all);
}

// The geometric mean of the per-CPU ratios of medians: 2.0 on one CPU and 0.5 on another cancel to
// 1.0, where a plain mean would give 1.25. CPUs found in only one series are left out, and with
// none in common the result is NaN.
double ratio(const Timings& a, const Timings& b) {
    double logSum = 0;
    int cpus = 0;
    for (const auto& [cpu, values] : a.byCpu()) {
        const auto other = b.byCpu().find(cpu);
        if (other != b.byCpu().end()) {
            logSum += std::log(median(values) / median(other->second));
            ++cpus;
        }
    }
    return cpus == 0 ? std::nan("") : std::exp(logSum / cpus);
}

}  // namespace bench
