// SPDX-License-Identifier: Apache-2.0
// The longest time another client waits for an answer from the X server
// while it runs: how long the server was held by someone else. A thread of
// its own asks the server a question without pause on a connection of its
// own.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <string>
#include <thread>

namespace bench {

class FreezeWitness {
  public:
    explicit FreezeWitness(const std::string& display);
    ~FreezeWitness();
    FreezeWitness(const FreezeWitness&) = delete;
    FreezeWitness& operator=(const FreezeWitness&) = delete;

    // Since the witness started or was last reset.
    double longestMillis() const { return static_cast<double>(longest_.load()) / 1000.0; }
    void reset() { longest_ = 0; }

  private:
    void run();

    xcb_connection_t* conn_;
    std::atomic<bool> stop_{false};
    std::atomic<long> longest_{0};
    std::thread thread_;
};

}  // namespace bench
