// SPDX-License-Identifier: Apache-2.0
// A text entry of a real toolkit (Qt 5, GTK 3 or GTK 4, through
// toolkits/entry_logger.py) as the witness of typed text: the text as the
// toolkit itself looked the key events up, read as it changes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pokelet_test {

class EntryWitness {
  public:
    // toolkit: "qt5", "gtk3" or "gtk4". The window (600 x 60) is at the
    // top-left corner of the screen.
    EntryWitness(const std::string& display, const std::string& toolkit);
    ~EntryWitness();
    EntryWitness(const EntryWitness&) = delete;
    EntryWitness& operator=(const EntryWitness&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until the entry has the keyboard focus; false when the toolkit
    // did not start (then why() holds what it said).
    bool waitUntilReady(std::chrono::seconds timeout);
    std::string why() const;

    // Waits until `done` holds for the entry's text (UTF-8), or the
    // timeout; returns the text then.
    std::string waitFor(const std::function<bool(const std::string&)>& done,
                        std::chrono::seconds timeout);
    std::string text() const;

  private:
    void readLoop();
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    // The toolkit stops reading its events while its output pipe is full:
    // a thread keeps draining it.
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool ended_ = false;
    std::string pending_;
    std::string text_;
};

// Busy loops on every CPU for as long as the object lives.
class CpuLoad {
  public:
    CpuLoad();
    ~CpuLoad();
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

  private:
    std::vector<pid_t> pids_;
};

}  // namespace pokelet_test
