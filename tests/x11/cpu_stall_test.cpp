// SPDX-License-Identifier: Apache-2.0
// The machine's CPU contention as the kernel's pressure file gives it: the
// stall time read from its text, and the share of a stretch of time during
// which some task waited, from a file the test writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "pokelet/x11/cpu_stall.h"

namespace {

using pokelet::x11::CpuStall;
using pokelet::x11::someStallMicroseconds;
using std::chrono::milliseconds;

TEST(CpuStall, TheSomeLineGivesTheStallTime) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::uint64_t> stall;
    };
    const Case cases[] = {
        {"the kernel's two lines",
         "some avg10=1.50 avg60=0.20 avg300=0.05 total=123456789\n"
         "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         123456789},
        {"only the full line", "full avg10=0.00 avg60=0.00 avg300=0.00 total=99\n", std::nullopt},
        {"no total", "some avg10=0.00 avg60=0.00 avg300=0.00\n", std::nullopt},
        {"a total that is no number", "some avg10=0.00 total=x12\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(someStallMicroseconds(c.text), c.stall);
    }
}

class CpuStallFile : public ::testing::Test {
  protected:
    ~CpuStallFile() override { std::remove(path_.c_str()); }
    void setTotal(std::uint64_t micros) {
        std::ofstream(path_) << "some avg10=0.00 avg60=0.00 avg300=0.00 total=" << micros
                             << "\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
    }
    // Named after this process, so that test runs side by side (two builds'
    // suites) each write a file of their own.
    std::string path_ =
        ::testing::TempDir() + "cpu_stall_test_pressure." + std::to_string(::getpid());
    CpuStall::Clock::time_point t0_ = CpuStall::Clock::now();
};

TEST_F(CpuStallFile, TheShareIsTheStallGrownSinceTheMarkOverTheTimeElapsed) {
    CpuStall stall(path_);
    setTotal(1'000'000);
    stall.mark(t0_);
    setTotal(1'000'000 + 30'000);
    stall.mark(t0_ + milliseconds(50));
    setTotal(1'000'000 + 80'000);
    // From the mark at or before the time asked for.
    EXPECT_DOUBLE_EQ(*stall.shareSince(t0_, t0_ + milliseconds(100)), 0.8);
    EXPECT_DOUBLE_EQ(*stall.shareSince(t0_ + milliseconds(60), t0_ + milliseconds(100)), 1.0);
    EXPECT_DOUBLE_EQ(*stall.shareSince(t0_ + milliseconds(50), t0_ + milliseconds(150)), 0.5);
    // Nothing marked that early.
    EXPECT_FALSE(stall.shareSince(t0_ - milliseconds(1), t0_ + milliseconds(100)));
}

TEST_F(CpuStallFile, WithoutThePressureFileTheShareIsUnknown) {
    CpuStall stall(path_ + "_missing");
    stall.mark(t0_);
    EXPECT_FALSE(stall.shareSince(t0_, t0_ + milliseconds(100)));
    // A total that went backwards (another file, a reset) says nothing.
    CpuStall reset(path_);
    setTotal(5'000);
    reset.mark(t0_);
    setTotal(1'000);
    EXPECT_FALSE(reset.shareSince(t0_, t0_ + milliseconds(100)));
}

}  // namespace
