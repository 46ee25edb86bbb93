// SPDX-License-Identifier: Apache-2.0
// Sharing out the bands of one job after another: each band of a job runs
// once, before the job returns, and never again in a later job.
#include "peerlet/encode/band_workers.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace peerlet {
namespace {

constexpr int kMostBands = 40;

TEST(BandWorkersTest, EveryBandOfEveryJobRunsOnceBeforeTheJobReturns) {
    for (bool withWorker : {false, true}) {
        SCOPED_TRACE(withWorker ? "with a worker" : "alone");
        std::vector<std::atomic<int>> runs(kMostBands);
        std::atomic<int> bandsOfJob{0};
        std::atomic<int> outOfJob{0};
        BandWorkers workers(withWorker, [&](int band) {
            if (band < 0 || band >= bandsOfJob.load()) {
                outOfJob.fetch_add(1);
                return;
            }
            runs[static_cast<std::size_t>(band)].fetch_add(1);
        });
        for (int job = 0; job < 300; ++job) {
            // Jobs of one band between jobs of many, some of them expected.
            const int bands = job % 3 == 0 ? 1 : 1 + (job * 7) % kMostBands;
            if (job % 4 == 1) {
                workers.expect();
            }
            bandsOfJob.store(bands);
            workers.run(bands);
            for (int band = 0; band < kMostBands; ++band) {
                ASSERT_EQ(runs[static_cast<std::size_t>(band)].exchange(0), band < bands ? 1 : 0)
                    << "job " << job << " of " << bands << " bands, band " << band;
            }
        }
        EXPECT_EQ(outOfJob.load(), 0);
    }
}

// With a worker, two bands run at the same time: the thread that takes the
// first waits for the second, which only the other thread can then take.
TEST(BandWorkersTest, TheWorkerTakesBandsAlongsideTheCaller) {
    for (bool expected : {false, true}) {
        SCOPED_TRACE(expected ? "expected" : "not expected");
        std::atomic<bool> secondRan{false};
        BandWorkers workers(true, [&](int band) {
            if (band == 0) {
                while (!secondRan.load()) {
                    secondRan.wait(false);
                }
            } else {
                secondRan.store(true);
                secondRan.notify_all();
            }
        });
        if (expected) {
            workers.expect();
        }
        workers.run(2);
        EXPECT_TRUE(secondRan.load());
    }
}

}  // namespace
}  // namespace peerlet
