// SPDX-License-Identifier: Apache-2.0
#include "bench/freeze_witness.h"

#include <chrono>
#include <cstdlib>

#include "bench/timings.h"

namespace bench {

FreezeWitness::FreezeWitness(const std::string& display)
    : conn_(xcb_connect(display.c_str(), nullptr)), thread_([this] { run(); }) {}

FreezeWitness::~FreezeWitness() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(conn_);
}

void FreezeWitness::run() {
    while (!stop_) {
        const auto start = Clock::now();
        free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        long seen = longest_.load();
        while (micros > seen && !longest_.compare_exchange_weak(seen, micros)) {
        }
    }
}

}  // namespace bench
