// SPDX-License-Identifier: Apache-2.0
// A real X client as the witness of synthesised input: xev with a window of
// its own, whose report of every event it receives is parsed as it arrives.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pokelet_test {

struct SeenEvent {
    std::string type;  // "KeyPress", "ButtonRelease", "MotionNotify", ...
    unsigned state = 0;
    int detail = 0;  // keycode or button; MappingNotify: the first keycode changed
    int count = 0;   // MappingNotify: how many keycodes from there on
    std::uint32_t keysym = 0;
    int rootX = 0;
    int rootY = 0;
};

class XevWitness {
  public:
    // geometry: "WxH+X+Y"
    XevWitness(const std::string& display, const std::string& geometry);
    ~XevWitness();
    XevWitness(const XevWitness&) = delete;
    XevWitness& operator=(const XevWitness&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until the window is mapped.
    bool waitUntilMapped();
    // Waits until `done` holds for the events seen so far, or the timeout.
    std::vector<SeenEvent> waitFor(const std::function<bool(const std::vector<SeenEvent>&)>& done,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits until `count` events of one of the types are seen; returns them.
    std::vector<SeenEvent> waitForCount(const std::vector<std::string>& types, std::size_t count);
    // Waits until the key with `keysym` was pressed and released, or the
    // timeout; the events seen before its press, nothing when it did not
    // come.
    std::optional<std::vector<SeenEvent>> eventsBeforeKey(std::uint32_t keysym,
                                                          std::chrono::milliseconds timeout);
    // Forgets what was seen.
    void clear();

  private:
    void readLoop();
    void parse(bool quiet);
    pid_t pid_ = -1;
    int fd_ = -1;
    // xev blocks when its output pipe is full, and then reads its events
    // late; a thread keeps draining the pipe.
    std::thread reader_;
    std::mutex mutex_;
    std::string raw_;
    std::string pending_;
    std::vector<SeenEvent> events_;
};

// Only the events of the given types.
std::vector<SeenEvent> ofTypes(const std::vector<SeenEvent>& events,
                               const std::vector<std::string>& types);

}  // namespace pokelet_test
