// SPDX-License-Identifier: Apache-2.0
#include "tests/x11/pokelet_xev_witness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <regex>
#include <thread>

namespace pokelet_test {
namespace {

// Runs xev as a child process and turns its text output into SeenEvent records that tests can wait
// for. The reader thread only appends pipe bytes to raw_ under mutex_; the waiting thread's
// parse() moves them to pending_, cuts them at blank lines and has parseBlock pick the fields out
// of each event's block. waitFor repeats this until its condition holds or time runs out, and the
// other waits are built on it. events_ grows across waits until clear(), so a condition also sees
// events from earlier waits.
SeenEvent parseBlock(const std::string& block) {
    SeenEvent e;
    e.type = block.substr(0, block.find(' '));
    std::smatch m;
    if (std::regex_search(block, m, std::regex(R"(state 0x([0-9a-f]+))"))) {
        e.state = static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
    }
    // "keycode 38 (keysym 0x61, a)" gives detail 38 and keysym 0x61; a field whose pattern is not
    // in the block keeps its zero.
    if (std::regex_search(block, m, std::regex(R"(keycode (\d+) \(keysym 0x([0-9a-f]+))"))) {
        e.detail = std::stoi(m[1]);
        e.keysym = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
    }
    if (std::regex_search(block, m, std::regex(R"(button (\d+))"))) {
        e.detail = std::stoi(m[1]);
    }
    if (std::regex_search(block, m, std::regex(R"(first_keycode (\d+), count (\d+))"))) {
        e.detail = std::stoi(m[1]);
        e.count = std::stoi(m[2]);
    }
    if (std::regex_search(block, m, std::regex(R"(root:\((-?\d+),(-?\d+)\))"))) {
        e.rootX = std::stoi(m[1]);
        e.rootY = std::stoi(m[2]);
    }
    return e;
}

}  // namespace

XevWitness::XevWitness(const std::string& display, const std::string& geometry) {
    int out[2];
    if (pipe(out) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(out[0]);
        close(out[1]);
        // Into a pipe, stdio would buffer xev's output in large blocks; -oL makes it write line by
        // line. stdbuf replaces itself with xev, so pid_ is xev's own process.
        execlp("stdbuf", "stdbuf", "-oL", "xev", "-display", display.c_str(), "-geometry",
               geometry.c_str(), "-event", "keyboard", "-event", "mouse", "-event", "button",
               "-event", "structure", "-event", "focus", static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent holds a write end, the pipe never reaches its end, and readLoop would not
    // return after xev has gone.
    close(out[1]);
    fd_ = out[0];
    reader_ = std::thread([this] { readLoop(); });
}

void XevWitness::readLoop() {
    char buf[8192];
    for (;;) {
        ssize_t got = read(fd_, buf, sizeof buf);
        if (got <= 0) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        raw_.append(buf, static_cast<std::size_t>(got));
    }
}

XevWitness::~XevWitness() {
    // A failed pipe or fork leaves pid_ at -1, and kill(-1) would signal every process it may.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) {
        // The thread returns when the pipe ends, so xev is stopped first; fd_ stays open until
        // nothing reads it.
        reader_.join();
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

// xev writes a blank line before each event, so the last event it wrote is
// complete only when the output has stayed quiet for a moment.
void XevWitness::parse(bool quiet) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ += raw_;
        raw_.clear();
    }
    if (quiet && !pending_.empty() && pending_.back() == '\n') {
        pending_ += '\n';
    }
    std::size_t end;
    while ((end = pending_.find("\n\n")) != std::string::npos) {
        std::string block = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        // When parse() has added the newline itself, the blank line xev writes before its next
        // event lands at the front of that event's block. Text that reports no event is dropped.
        auto start = block.find_first_not_of('\n');
        if (start != std::string::npos && block.find(" event, serial") != std::string::npos) {
            events_.push_back(parseBlock(block.substr(start)));
        }
    }
}

std::vector<SeenEvent> XevWitness::waitFor(
    const std::function<bool(const std::vector<SeenEvent>&)>& done,
    std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool quiet = false;
    for (;;) {
        parse(quiet);
        // A timeout is not reported: the events so far are returned either way, so callers check
        // them again.
        if (done(events_) || std::chrono::steady_clock::now() >= deadline) {
            return events_;
        }
        std::size_t before;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            before = raw_.size();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Quiet means that no bytes came during the sleep. The lock ends with this pass of the
        // loop, before parse() takes the same mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        quiet = raw_.size() == before;
    }
}

bool XevWitness::waitUntilMapped() {
    auto seen = waitFor([](const std::vector<SeenEvent>& events) {
        return std::any_of(events.begin(), events.end(),
                           [](const SeenEvent& e) { return e.type == "MapNotify"; });
    });
    return !ofTypes(seen, {"MapNotify"}).empty();
}

std::vector<SeenEvent> XevWitness::waitForCount(const std::vector<std::string>& types,
                                                std::size_t count) {
    auto seen = waitFor([&](const std::vector<SeenEvent>& events) {
        return ofTypes(events, types).size() >= count;
    });
    return ofTypes(seen, types);
}

std::optional<std::vector<SeenEvent>> XevWitness::eventsBeforeKey(
    std::uint32_t keysym, std::chrono::milliseconds timeout) {
    auto is = [keysym](const std::string& type) {
        return [type, keysym](const SeenEvent& e) { return e.type == type && e.keysym == keysym; };
    };
    auto seen = waitFor(
        [&](const std::vector<SeenEvent>& e) {
            return std::any_of(e.begin(), e.end(), is("KeyRelease"));
        },
        timeout);
    // Only the press is looked up here, so a key still down at the timeout also gives a result.
    auto press = std::find_if(seen.begin(), seen.end(), is("KeyPress"));
    if (press == seen.end()) {
        return std::nullopt;
    }
    return std::vector<SeenEvent>(seen.begin(), press);
}

void XevWitness::clear() {
    // Output already read is parsed first, or the next wait would report it as new.
    parse(false);
    events_.clear();
}

std::vector<SeenEvent> ofTypes(const std::vector<SeenEvent>& events,
                               const std::vector<std::string>& types) {
    std::vector<SeenEvent> out;
    for (const auto& e : events) {
        if (std::find(types.begin(), types.end(), e.type) != types.end()) {
            out.push_back(e);
        }
    }
    return out;
}

}  // namespace pokelet_test
