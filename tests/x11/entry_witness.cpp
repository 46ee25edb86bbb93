// SPDX-License-Identifier: Apache-2.0
#include "tests/x11/entry_witness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <nlohmann/json.hpp>

namespace pokelet_test {

// Runs the Python entry logger as a child process and keeps the latest text it reports. The
// constructor pipes the child's stdout and stderr; a reader thread turns stdout lines into ready_
// or text_ under mutex_ and signals changed_, on which waitUntilReady and waitFor sleep. End of
// output sets ended_, so these waits stop early when the child dies. CpuLoad stands apart: it
// forks spinning processes and kills them when destroyed.
EntryWitness::EntryWitness(const std::string& display, const std::string& toolkit) {
    int out[2];
    int err[2];
    if (pipe(out) != 0) {
        return;
    }
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    const std::string script = std::string(ENTRY_LOGGER_PATH);
    const std::string displayVar = "DISPLAY=" + display;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        putenv(const_cast<char*>(displayVar.c_str()));
        // Qt and GTK look for a session bus and accessibility services
        // that the private display lacks; they do without.
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("QT_ACCESSIBILITY", "0", 1);
        setenv("GDK_BACKEND", "x11", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl("/usr/bin/python3", "python3", script.c_str(), toolkit.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // If the parent kept these write ends open, the reader would never see end of output and the
    // destructor's join would hang.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    reader_ = std::thread([this] { readLoop(); });
}

EntryWitness::~EntryWitness() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // Killing the child closed its end of the pipe, which ends the blocked read; out_ stays open
    // until the thread that reads it has finished.
    if (reader_.joinable()) {
        reader_.join();
    }
    if (out_ >= 0) {
        close(out_);
    }
    if (err_ >= 0) {
        close(err_);
    }
}

void EntryWitness::readLoop() {
    char buf[8192];
    for (;;) {
        ssize_t got = read(out_, buf, sizeof buf);
        std::lock_guard<std::mutex> lock(mutex_);
        if (got <= 0) {
            ended_ = true;
            changed_.notify_all();
            return;
        }
        pending_.append(buf, static_cast<std::size_t>(got));
        // A read can stop mid-line: after "rea" nothing is taken, and once "dy\n" arrives "ready"
        // leaves pending_ whole.
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (line == "ready") {
                ready_ = true;
            } else if (auto parsed = nlohmann::json::parse(line, nullptr, false);
                       parsed.is_string()) {
                // Each string replaces the whole text; a malformed line parses to a discarded
                // value, without an exception, and is skipped.
                text_ = parsed.get<std::string>();
            }
        }
        changed_.notify_all();
    }
}

bool EntryWitness::waitUntilReady(std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return ready_ || ended_; }) && ready_;
}

std::string EntryWitness::why() const {
    std::string said;
    char buf[4096];
    // The toolkit has ended (or never said it is ready): what it wrote is
    // all there, or as much as matters.
    if (err_ >= 0) {
        int flags = fcntl(err_, F_GETFL);
        // Otherwise read would block while a living child holds stderr open. Output is consumed,
        // so a second call returns only what came later.
        fcntl(err_, F_SETFL, flags | O_NONBLOCK);
        for (ssize_t got; (got = read(err_, buf, sizeof buf)) > 0;) {
            said.append(buf, static_cast<std::size_t>(got));
        }
    }
    return said;
}

// `done` runs with mutex_ held, so it must not call text(). The text is returned on a timeout too,
// so callers check it themselves.
std::string EntryWitness::waitFor(const std::function<bool(const std::string&)>& done,
                                  std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return ended_ || done(text_); });
    return text_;
}

std::string EntryWitness::text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

CpuLoad::CpuLoad() {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < (cpus > 0 ? cpus : 1); ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            // Busy until killed: the loop has a side effect the compiler
            // must keep.
            volatile unsigned long spin = 0;
            for (;;) {
                spin = static_cast<unsigned long>(spin) + 1;
            }
        }
        if (pid > 0) {
            // A failed fork is not stored: kill with -1 would signal every process it may reach.
            pids_.push_back(pid);
        }
    }
}

CpuLoad::~CpuLoad() {
    for (pid_t pid : pids_) {
        kill(pid, SIGKILL);
    }
    for (pid_t pid : pids_) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

}  // namespace pokelet_test
