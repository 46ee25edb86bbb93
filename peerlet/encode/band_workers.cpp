// SPDX-License-Identifier: Apache-2.0
#include "peerlet/encode/band_workers.h"

#include <chrono>
#include <utility>

namespace peerlet {

namespace {

// A band claim packs the job's generation, its band count and the next
// unclaimed band into one word.
constexpr int kCountBits = 20;
constexpr std::uint64_t kFieldMask = (std::uint64_t{1} << kCountBits) - 1;
constexpr std::uint64_t kGenerationMask = (std::uint64_t{1} << 24) - 1;
static_assert(BandWorkers::kMaxBands == kFieldMask);

// How long a worker told to expect a job watches for it before it sleeps.
constexpr auto kExpectJobFor = std::chrono::milliseconds(10);

constexpr std::uint64_t packClaim(std::uint32_t generation, int count, int next) {
    return ((generation & kGenerationMask) << (2 * kCountBits)) |
           (static_cast<std::uint64_t>(count) << kCountBits) | static_cast<std::uint64_t>(next);
}

}  // namespace

BandWorkers::BandWorkers(bool withWorker, std::function<void(int band)> runBand)
    : runBand_(std::move(runBand)) {
    if (withWorker) {
        worker_ = std::thread([this] { serve(); });
    }
}

BandWorkers::~BandWorkers() {
    if (worker_.joinable()) {
        stopping_.store(true, std::memory_order_release);
        bell_.fetch_add(1, std::memory_order_acq_rel);
        bell_.notify_one();
        worker_.join();
    }
}

void BandWorkers::run(int bands) {
    finished_.store(0, std::memory_order_relaxed);
    const std::uint32_t job = ++generation_;
    claim_.store(packClaim(job, bands, 0), std::memory_order_release);
    if (worker_.joinable()) {
        posted_.store(job, std::memory_order_release);
        bell_.fetch_add(1, std::memory_order_acq_rel);
        bell_.notify_one();
    }
    while (auto band = claimBand(job)) {
        runClaimed(*band);
    }
    for (int done = finished_.load(std::memory_order_acquire); done != bands;
         done = finished_.load(std::memory_order_acquire)) {
        finished_.wait(done, std::memory_order_acquire);
    }
}

void BandWorkers::expect() {
    if (worker_.joinable()) {
        expectedAfter_.store(generation_, std::memory_order_release);
        expecting_.store(true, std::memory_order_release);
        bell_.fetch_add(1, std::memory_order_acq_rel);
        bell_.notify_one();
    }
}

std::optional<int> BandWorkers::claimBand(std::uint32_t job) {
    std::uint64_t word = claim_.load(std::memory_order_acquire);
    for (;;) {
        const auto next = static_cast<int>(word & kFieldMask);
        const auto count = static_cast<int>((word >> kCountBits) & kFieldMask);
        if ((word >> (2 * kCountBits)) != (job & kGenerationMask) || next >= count) {
            return std::nullopt;
        }
        if (claim_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
            return next;
        }
    }
}

void BandWorkers::runClaimed(int band) {
    runBand_(band);
    finished_.fetch_add(1, std::memory_order_acq_rel);
    finished_.notify_one();
}

void BandWorkers::serve() {
    std::uint32_t heard = 0;
    for (;;) {
        bell_.wait(heard, std::memory_order_acquire);
        heard = bell_.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_acquire)) {
            return;
        }
        takeBands();
        if (expecting_.exchange(false, std::memory_order_acq_rel)) {
            watchForJob();
            takeBands();
        }
    }
}

void BandWorkers::takeBands() {
    const std::uint32_t job = posted_.load(std::memory_order_acquire);
    while (auto band = claimBand(job)) {
        runClaimed(*band);
    }
}

// Until the expected job is posted, or for kExpectJobFor at most, looks for
// it without sleeping, giving the core up to whatever else wants it.
void BandWorkers::watchForJob() const {
    const std::uint32_t after = expectedAfter_.load(std::memory_order_acquire);
    const auto until = std::chrono::steady_clock::now() + kExpectJobFor;
    while (posted_.load(std::memory_order_acquire) == after &&
           !stopping_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
}

}  // namespace peerlet
