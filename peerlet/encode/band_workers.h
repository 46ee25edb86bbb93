// SPDX-License-Identifier: Apache-2.0
// The threads that encode the bands of one job: the calling thread and, when
// there is one, a persistent worker thread. Bands are claimed one at a time
// from a single atomic word, so that neither thread waits for the other to
// hand out work, and a thread never takes a band of a job other than the one
// it looked at.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

namespace peerlet {

class BandWorkers {
  public:
    // The most bands a job may have.
    static constexpr int kMaxBands = (1 << 20) - 1;

    // `runBand(band)` does the work of one band; it is called on the caller's
    // thread or the worker's. `withWorker`: a worker thread takes bands
    // alongside the caller.
    BandWorkers(bool withWorker, std::function<void(int band)> runBand);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    // Runs every band of [0, bands) once (1..kMaxBands) and returns when all
    // have run. The caller takes whatever the worker has not started, so a
    // worker that is slow to wake (its core busy) delays nothing but its own
    // bands.
    void run(int bands);

    // A job is about to come: the worker wakes now and watches for it for up
    // to 10 ms, so that it is running, not being woken, when the bands are
    // shared out (waking a sleeping thread can cost a good part of an
    // encode). Nothing without a worker.
    void expect();

  private:
    std::optional<int> claimBand(std::uint32_t job);
    void runClaimed(int band);
    void serve();
    void takeBands();
    void watchForJob() const;

    std::function<void(int)> runBand_;
    std::uint32_t generation_ = 0;  // the caller's count of jobs
    // The job's generation, its band count and the next unclaimed band.
    std::atomic<std::uint64_t> claim_{0};
    std::atomic<std::uint32_t> posted_{0};
    std::atomic<int> finished_{0};
    std::atomic<bool> stopping_{false};
    // Rung for every job posted, for expect() and to stop: what the worker
    // sleeps on.
    std::atomic<std::uint32_t> bell_{0};
    // A job is expected after the one numbered expectedAfter_.
    std::atomic<bool> expecting_{false};
    std::atomic<std::uint32_t> expectedAfter_{0};
    std::thread worker_;  // last: started once everything it reads is made
};

}  // namespace peerlet
