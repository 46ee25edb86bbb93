// SPDX-License-Identifier: Apache-2.0
#include "bench/piped_helper.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>

#include "bench/process_stats.h"
#include "bench/timings.h"

namespace bench {

Helper::Helper(const std::string& program, const std::string& display)
    : Helper(program, std::vector<std::string>{"DISPLAY=" + display}) {}

Helper::Helper(const std::string& program, const std::vector<std::string>& environment) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The child drops its copy of the writing end, or its standard input would never reach end
        // of file once the destructor closes to_.
        close(in[1]);
        close(out[0]);
        for (const std::string& entry : environment) {
            // Only the first equals sign splits, so "A=b=c" sets A to "b=c"; entries without one
            // are passed over.
            const std::size_t equals = entry.find('=');
            if (equals != std::string::npos) {
                setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
            }
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    // With this end left open here, read() in request() would block for good after the helper's
    // death instead of returning 0.
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    // Room for a whole answer, mapped before the first one comes: what the
    // host spends on reading is not the helper's.
    line_.assign(std::size_t{1} << 20, '\0');
}

Helper::~Helper() {
    // The pipes are closed before the wait: a helper that ends at end of input can then exit and
    // be reaped, where the other order would leave both waiting.
    close(to_);
    close(from_);
    waitpid(pid_, nullptr, 0);
}

double Helper::capture(const std::string& displayId) {
    return request("{\"id\":1,\"op\":\"capture\",\"displayId\":\"" + displayId +
                   "\",\"maxWidth\":1920,\"maxHeight\":1200,\"quality\":60}\n");
}

void Helper::version() {
    request("{\"id\":1,\"op\":\"version\"}\n");
}

double Helper::request(const std::string& line) {
    const auto start = Clock::now();
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return -1;
    }
    // Read straight into the room made once, as a host would.
    std::size_t length = 0;
    // One request is out at a time, so a line feed as the last byte read marks the end of the
    // answer, however many reads it took.
    while (length == 0 || line_[length - 1] != '\n') {
        if (length == line_.size()) {
            line_.resize(line_.size() * 2);
        }
        const ssize_t got = read(from_, line_.data() + length, line_.size() - length);
        if (got <= 0) {
            return -1;
        }
        length += static_cast<std::size_t>(got);
    }
    const double millis = millisSince(start);
    length_ = length;
    return std::string_view(line_.data(), length).find("\"ok\":true") == std::string::npos ? -1
                                                                                           : millis;
}

void Helper::awaitIdle() const {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Checks about once a millisecond and returns at the deadline without telling the two cases
    // apart; a caller who needs to know asks waitingForRequest().
    while (!waitingForRequest() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool Helper::waitingForRequest() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
    long number = -1;
    std::string first, second, third;
    if (!(file >> number >> first >> second >> third)) {
        return false;  // running, or the file cannot be read
    }
    const auto value = [](const std::string& hex) { return std::stoull(hex, nullptr, 16); };
    if (number == SYS_read) {
        return value(first) == 0;
    }
#ifdef SYS_poll
    // The second argument of poll is the number of descriptors and the third the timeout, an int,
    // so just the low 32 bits are compared, whatever the upper half of the register holds.
    if (number == SYS_poll) {
        return value(second) == 2 && (value(third) & 0xFFFFFFFFu) == 0xFFFFFFFFu;  // -1
    }
#endif
    // ppoll takes a pointer to its timeout, so a null third argument means no limit.
    return number == SYS_ppoll && value(second) == 2 && value(third) == 0;
}

double Helper::cpuMillis() const {
    return bench::cpuMillis(pid_);
}

std::string Helper::peakMemory() const {
    return bench::peakMemory(pid_);
}

}  // namespace bench
