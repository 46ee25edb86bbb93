// SPDX-License-Identifier: Apache-2.0
// What one capture asks of the X11 backend, call by call, on the display in
// DISPLAY: the snapshot, the running-application lookups and the screenshot
// scaled into 1920x1200. Prints the median of each over the runs.
// Usage: x11_port_timing [RUNS]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/timings.h"
#include "peerlet/x11/x11_platform.h"

using bench::Clock;
using bench::median;
using bench::millisSince;

// Times four kinds of call on the capture platform in a loop, each run adding one sample per kind,
// and prints the medians at the end. Each run takes a fresh snapshot, whose applications feed the
// lookups and whose first display feeds the screenshot. Without access to a display it exits with
// 1 before timing anything.
int main(int argc, char** argv) {
    int runs = argc > 1 ? std::stoi(argv[1]) : 50;
    auto platformPtr = peerlet::x11::makeCapturePlatform();
    peerlet::CapturePlatform& platform = *platformPtr;
    if (!platform.preflightScreenCaptureAccess()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    std::vector<double> content, running, screenshot, windowList;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto snapshot = platform.shareableContent();
        content.push_back(millisSince(start));

        start = Clock::now();
        // One sample covers the lookups of all the snapshot's applications together, not a single
        // lookup.
        for (const auto& app : snapshot->applications) {
            platform.runningApplication(app.processID);
        }
        running.push_back(millisSince(start));

        peerlet::ContentFilter filter;
        filter.display = snapshot->displays.at(0);
        // Fits the display into the box with its proportions kept; the 1.0 prevents enlarging. A
        // 3840x2160 display gives min(1, 0.5, 0.56) = 0.5, so 1920x1080.
        double scale = std::min({1.0, 1920.0 / static_cast<double>(filter.display.width),
                                 1200.0 / static_cast<double>(filter.display.height)});
        peerlet::StreamConfiguration config;
        config.width = static_cast<std::int64_t>(static_cast<double>(filter.display.width) * scale);
        config.height =
            static_cast<std::int64_t>(static_cast<double>(filter.display.height) * scale);
        // Restarted here so that building the filter and configuration is not counted.
        start = Clock::now();
        platform.screenshot(filter, config);
        screenshot.push_back(millisSince(start));

        start = Clock::now();
        platform.windowList();
        windowList.push_back(millisSince(start));
    }
    // The application count comes from one more snapshot taken after the loop, so it can differ
    // from the number looked up in the runs.
    std::printf(
        "x11 port  snapshot %.2f ms, %zu running-application lookups %.2f ms, screenshot %.2f ms, "
        "window list %.2f ms (medians)\n",
        median(content), platform.shareableContent()->applications.size(), median(running),
        median(screenshot), median(windowList));
    return 0;
}
