// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/cpu_stall.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace pokelet::x11 {
namespace {

// Samples older than this are dropped: no keycode waits that long.
constexpr auto KeptSamples = std::chrono::seconds(5);

}  // namespace

std::optional<std::uint64_t> someStallMicroseconds(std::string_view pressureText) {
    constexpr std::string_view Line = "some ";
    constexpr std::string_view Total = "total=";
    std::size_t start = 0;
    while (start < pressureText.size()) {
        std::size_t end = pressureText.find('\n', start);
        if (end == std::string_view::npos) {
            end = pressureText.size();
        }
        std::string_view line = pressureText.substr(start, end - start);
        start = end + 1;
        if (line.substr(0, Line.size()) != Line) {
            continue;
        }
        std::size_t at = line.find(Total);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view digits = line.substr(at + Total.size());
        std::uint64_t value = 0;
        auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc{} || rest == digits.data()) {
            return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

CpuStall::CpuStall(std::string pressureFile) : file_(std::move(pressureFile)) {}

std::optional<std::uint64_t> CpuStall::read() const {
    std::ifstream in(file_);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return someStallMicroseconds(text.str());
}

// Calls must come in time order, because shareSince() does a binary search over the samples. A
// failed read adds none.
void CpuStall::mark(Clock::time_point at) {
    while (!samples_.empty() && samples_.front().at + KeptSamples < at) {
        samples_.pop_front();
    }
    if (auto stall = read()) {
        samples_.push_back({at, *stall});
    }
}

// If the counter rose from 1000000 to 1030000 over 100 ms, the share is 0.3. The span starts at
// the sample found, which may be earlier than `since`.
std::optional<double> CpuStall::shareSince(Clock::time_point since, Clock::time_point now) {
    // The latest sample at or before `since`.
    auto after = std::upper_bound(samples_.begin(), samples_.end(), since,
                                  [](Clock::time_point t, const Sample& s) { return t < s.at; });
    if (after == samples_.begin()) {
        return std::nullopt;
    }
    const Sample& from = *std::prev(after);
    auto stall = read();
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - from.at).count();
    // A counter that went backwards would wrap in the unsigned subtraction, and a span of zero
    // would divide by zero.
    if (!stall || *stall < from.stallMicroseconds || elapsed <= 0) {
        return std::nullopt;
    }
    double share =
        static_cast<double>(*stall - from.stallMicroseconds) / static_cast<double>(elapsed);
    // The counter is read after `now` was taken, so the stall can slightly exceed the elapsed
    // time.
    return std::min(share, 1.0);
}

}  // namespace pokelet::x11
