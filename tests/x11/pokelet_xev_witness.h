// SPDX-License-Identifier: Apache-2.0
// A real X client as the witness of synthesised input: xev with a window of
// its own, whose report of every event it receives is parsed as it arrives.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/xvfb.h"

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

// A 1024 x 768 Xvfb for each suite of tests, and for each test an xev
// witness window of 600 x 400 at the top-left corner, mapped before the test.
class XevDesktopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { xvfb_ = new test_support::Xvfb({1024, 768, false, {}}); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(xvfb_->running());
        witness_ = std::make_unique<XevWitness>(xvfb_->display(), "600x400+0+0");
        ASSERT_TRUE(witness_->waitUntilMapped());
    }

    inline static test_support::Xvfb* xvfb_ = nullptr;
    std::unique_ptr<XevWitness> witness_;
};

}  // namespace pokelet_test
