// SPDX-License-Identifier: Apache-2.0
#include "bench/timings.h"

#include <algorithm>
#include <cmath>

namespace bench {

// Reduces timing samples to medians and compares two series core by core, so that samples from
// unlike cores are not mixed in a ratio.
double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An even count takes the upper middle: 1, 2, 3, 4 give 3.
    return values.empty() ? 0 : values[values.size() / 2];
}

double median(const Timings& timings) {
    std::vector<double> all;
    for (const auto& [cpu, values] : timings.byCpu()) {
        all.insert(all.end(), values.begin(), values.end());
    }
    return median(all);
}

double ratio(const Timings& a, const Timings& b) {
    double logSum = 0;
    int cpus = 0;
    for (const auto& [cpu, values] : a.byCpu()) {
        const auto other = b.byCpu().find(cpu);
        if (other != b.byCpu().end()) {
            // Logs make opposite ratios cancel: 2 on one CPU and 0.5 on another give 1, not 1.25.
            logSum += std::log(median(values) / median(other->second));
            ++cpus;
        }
    }
    return cpus == 0 ? std::nan("") : std::exp(logSum / cpus);
}

}  // namespace bench
