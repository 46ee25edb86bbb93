// SPDX-License-Identifier: Apache-2.0
#include "x11/server_wait.h"

#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace x11 {

namespace {

using Clock = std::chrono::steady_clock;

// One per process, never destroyed: its thread may still run while the
// process exits.
class Watchdog {
  public:
    static Watchdog& instance() {
        static Watchdog* watchdog = new Watchdog;
        return *watchdog;
    }

    // Arming and disarming wake the watchdog thread only when it waits for
    // a first arming: a helper arms it around every request to its server,
    // and a wake-up per request would cost a thread switch each time.
    void arm() {
        std::lock_guard lock(mutex_);
        if (depth_++ == 0) {
            ++generation_;
            deadline_ = Clock::now() + kServerAnswerBound;
            if (!started_) {
                std::thread([this] { run(); }).detach();
                started_ = true;
            }
            if (idle_) {
                changed_.notify_all();
            }
        }
    }

    void disarm() {
        std::lock_guard lock(mutex_);
        --depth_;
    }

    void watch(int fd) {
        std::lock_guard lock(mutex_);
        sockets_.insert(fd);
    }

    // Under the lock, so that a socket is never shut down after its
    // connection closed it and the number went to another file.
    void unwatch(int fd) {
        std::lock_guard lock(mutex_);
        sockets_.erase(fd);
    }

  private:
    // Sleeps until the deadline of the arming it saw last; one that ended
    // meanwhile, or was followed by another, is let go or waited for anew.
    void run() {
        std::unique_lock lock(mutex_);
        std::uint64_t fired = 0;
        for (;;) {
            if (depth_ == 0 || generation_ == fired) {
                idle_ = true;
                changed_.wait(lock, [&] { return depth_ > 0 && generation_ != fired; });
                idle_ = false;
            }
            const std::uint64_t generation = generation_;
            const Clock::time_point deadline = deadline_;
            changed_.wait_until(lock, deadline, [&] { return Clock::now() >= deadline; });
            if (depth_ == 0 || generation_ != generation) {
                continue;
            }
            for (int fd : sockets_) {
                ::shutdown(fd, SHUT_RDWR);
            }
            // Fired once per arming: wait for the next one.
            fired = generation;
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int depth_ = 0;
    std::uint64_t generation_ = 0;
    Clock::time_point deadline_;
    bool started_ = false;
    bool idle_ = false;
    std::set<int> sockets_;
};

// One attempt to open a connection, shared by the thread that runs it and
// whoever waits for it.
struct Attempt {
    bool done = false;
    std::shared_ptr<Connection> result;
};

struct Attempts {
    std::mutex mutex;
    std::condition_variable finished;
    std::map<std::string, std::shared_ptr<Attempt>> pending;  // by display
};

Attempts& attempts() {
    static Attempts* all = new Attempts;
    return *all;
}

}  // namespace

ServerWait::ServerWait() {
    Watchdog::instance().arm();
}

ServerWait::~ServerWait() {
    Watchdog::instance().disarm();
}

void watchSocket(int fd) {
    Watchdog::instance().watch(fd);
}

void unwatchSocket(int fd) {
    Watchdog::instance().unwatch(fd);
}

std::shared_ptr<Connection> openWithin(const std::string& display,
                                       std::function<std::shared_ptr<Connection>()> open,
                                       std::chrono::milliseconds bound) {
    Attempts& all = attempts();
    std::unique_lock lock(all.mutex);
    // An earlier attempt that outlived its caller is waited for again
    // rather than joined by a second one: it ends as soon as the server
    // answers.
    std::shared_ptr<Attempt> attempt;
    if (auto found = all.pending.find(display); found != all.pending.end()) {
        attempt = found->second;
    } else {
        attempt = std::make_shared<Attempt>();
        all.pending.emplace(display, attempt);
        std::thread([attempt, open = std::move(open)] {
            std::shared_ptr<Connection> c = open();
            Attempts& shared = attempts();
            std::lock_guard done(shared.mutex);
            attempt->result = std::move(c);
            attempt->done = true;
            shared.finished.notify_all();
        }).detach();
    }
    if (!all.finished.wait_for(lock, bound, [&] { return attempt->done; })) {
        return nullptr;
    }
    all.pending.erase(display);
    return std::move(attempt->result);
}

}  // namespace x11
