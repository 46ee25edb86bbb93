// SPDX-License-Identifier: Apache-2.0
#include "tests/support/piped_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <thread>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as no timeout at all. With 1.9 ms left
// this gives 1; past `end` it gives 0, so poll checks once and returns.
int millisecondsLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Leaves -1 behind, so a second close does nothing and the loops that test a descriptor see it as
// gone.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

PipedChild::PipedChild(const std::string& program, StreamModes modes,
                       const std::vector<std::string>& environment) {
    // Writing to a helper that has exited then fails with EPIPE instead of killing the test. The
    // setting covers the whole process and passes to the helper through exec.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Close-on-exec drops the spare ends in the helper, which would otherwise hold back end of
    // file. The copies dup2 makes on 0 to 2 lack the flag and survive.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        return;
    }
    // The flag belongs to the open pipe end, so the helper inherits it.
    if (modes.nonBlockingStdin) {
        setNonBlocking(in[0]);
    }
    if (modes.nonBlockingStdout) {
        setNonBlocking(out[1]);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (const std::string& entry : environment) {
            ::putenv(const_cast<char*>(entry.c_str()));
        }
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // Lets finish() drain stderr without blocking if another process still holds the write end.
    setNonBlocking(err_);
}

PipedChild::~PipedChild() {
    if (pid_ > 0) {
        finish(std::chrono::seconds(5));
    }
}

void PipedChild::write(const std::string& bytes) {
    std::size_t done = 0;
    // A pipe may take only part of the bytes, so the rest is offered again. An error such as EPIPE
    // drops the remainder silently.
    while (in_ >= 0 && done < bytes.size()) {
        ssize_t put = ::write(in_, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

void PipedChild::closeInput() {
    closeFd(in_);
}

void PipedChild::closeOutput() {
    closeFd(out_);
}

// Whole lines move from pending_ to the result: with count 2 and "a\nb\nc" pending, it returns
// "a\nb\n" and keeps "c" for the next call.
std::string PipedChild::readLines(std::size_t count, std::chrono::seconds deadline) {
    const auto end = Clock::now() + deadline;
    std::string text;
    std::size_t lines = 0;
    auto take = [&]() {
        while (lines < count) {
            std::size_t newline = pending_.find('\n');
            if (newline == std::string::npos) {
                return;
            }
            text.append(pending_, 0, newline + 1);
            pending_.erase(0, newline + 1);
            ++lines;
        }
    };
    take();
    char buffer[65536];
    while (lines < count && out_ >= 0) {
        pollfd entry{out_, POLLIN, 0};
        if (::poll(&entry, 1, millisecondsLeft(end)) <= 0) {
            break;
        }
        ssize_t got = ::read(out_, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
        take();
    }
    return text;
}

std::string PipedChild::readToEnd(std::chrono::seconds deadline) {
    // No output reaches this count, so reading stops at end of file, an error or the deadline. An
    // unfinished last line is then still in pending_.
    std::string text = readLines(static_cast<std::size_t>(-1), deadline);
    text += pending_;
    pending_.clear();
    return text;
}

bool PipedChild::waitUntilOutputHolds(std::size_t bytes, std::chrono::seconds deadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        int held = 0;
        // FIONREAD counts without consuming. Bytes already moved into pending_ are not included.
        if (::ioctl(out_, FIONREAD, &held) == 0 && static_cast<std::size_t>(held) >= bytes) {
            return true;
        }
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

long PipedChild::peakResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Skips the six characters of "VmHWM:"; stol then passes over the blanks and stops
            // before the unit.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

Ending PipedChild::finish(std::chrono::seconds deadline) {
    const auto end = Clock::now() + deadline;
    // End of input is what tells a helper that reads to the end to exit.
    closeInput();
    Ending ending;
    int status = 0;
    pid_t done = 0;
    char buffer[4096];
    // Stderr is drained while waiting, so a helper with much to say does not block on a full pipe.
    // Stdout is not drained here.
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < end) {
        pollfd entry{err_, POLLIN, 0};
        if (err_ >= 0 && ::poll(&entry, 1, 20) > 0) {
            ssize_t got = ::read(err_, buffer, sizeof buffer);
            if (got > 0) {
                errText_.append(buffer, static_cast<std::size_t>(got));
            } else {
                closeFd(err_);
            }
        } else if (err_ < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Still running at the deadline: the helper is killed, and the result has exitStatus -1 and
    // signal 9.
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    while (err_ >= 0) {
        ssize_t got = ::read(err_, buffer, sizeof buffer);
        if (got <= 0) {
            closeFd(err_);
        } else {
            errText_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    closeOutput();
    // Keeps the destructor from finishing the same helper again.
    pid_ = -1;
    if (WIFEXITED(status)) {
        ending.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        ending.signal = WTERMSIG(status);
    }
    ending.err = errText_;
    return ending;
}

}  // namespace test_support
