// SPDX-License-Identifier: Apache-2.0
// What reading the windows inside the top-levels adds to the work done while
// the server is grabbed, on a private Xvfb desktop of 40 top-levels (frames
// with a title bar and a client holding three children, a tray with ten
// icons): beside the walk of the top-levels alone and a whole screenshot, all
// measured in this run. Prints medians and their ratios.
// Usage: nested_walk [RUNS]
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/timings.h"
#include "peerlet/x11/capture_stack.h"
#include "peerlet/x11/window_tree.h"
#include "peerlet/x11/x11_platform.h"
#include "tests/support/xvfb.h"
#include "x11/connection.h"

namespace {

using bench::Clock;
using bench::median;
using bench::millisSince;

xcb_window_t window(xcb_connection_t* conn, xcb_window_t parent, int x, int y, int w, int h,
                    std::uint32_t color) {
    xcb_window_t id = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, id, parent, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &color);
    xcb_map_window(conn, id);
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::stoi(argv[1]) : 200;
    test_support::Xvfb xvfb;
    if (!xvfb.running()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    auto connection = ::x11::Connection::open();
    if (!connection) {
        return 1;
    }
    xcb_connection_t* conn = connection->get();
    std::vector<xcb_window_t> clients;
    for (int i = 0; i < 40; ++i) {
        int x = (i % 8) * 230, y = (i / 8) * 200;
        xcb_window_t frame = window(conn, connection->root(), x, y, 220, 190, 0x3050a0);
        window(conn, frame, 0, 0, 220, 20, 0x203040);  // title bar
        xcb_window_t client = window(conn, frame, 0, 20, 220, 170, 0xe0e0e0);
        clients.push_back(client);
        for (int k = 0; k < 3; ++k) {
            window(conn, client, 5 + k * 70, 5, 60, 160, 0xc0c0c0);
        }
    }
    xcb_window_t tray = window(conn, connection->root(), 0, 1050, 1920, 30, 0x202020);
    for (int k = 0; k < 10; ++k) {
        window(conn, tray, 1600 + k * 30, 3, 24, 24, 0x40a040);
    }
    connection->sync();

    auto platform = peerlet::x11::makeCapturePlatform();
    if (!platform->preflightScreenCaptureAccess()) {
        return 1;
    }
    auto content = platform->shareableContent();
    peerlet::ContentFilter filter;
    filter.display = content->displays.at(0);
    peerlet::StreamConfiguration config{.width = filter.display.width,
                                        .height = filter.display.height};

    // Nothing hidden inside: the common case. Everything inside hidden: every
    // window's layout is read as well (the top-levels themselves are kept).
    peerlet::x11::HidingRule none;
    none.excludedPids = {-1};
    peerlet::x11::HidingRule all;
    all.excludedPids = {getpid()};
    for (auto c : clients) {
        all.exceptedWindows.insert(c);
    }
    all.exceptedWindows.insert(tray);

    std::vector<double> shot, tops, nestedNone, nestedAll;
    std::size_t stacked = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        platform->screenshot(filter, config);
        shot.push_back(millisSince(start));

        start = Clock::now();
        auto walked = peerlet::x11::walkTopLevels(*connection);
        tops.push_back(millisSince(start));

        start = Clock::now();
        auto screen = peerlet::x11::walkScreen(*connection);
        peerlet::x11::stackForCapture(*connection, screen, none);
        nestedNone.push_back(millisSince(start));

        start = Clock::now();
        screen = peerlet::x11::walkScreen(*connection);
        stacked = peerlet::x11::stackForCapture(*connection, screen, all).windows.size();
        nestedAll.push_back(millisSince(start));
    }
    double s = median(shot), t = median(tops), n = median(nestedNone), a = median(nestedAll);
    std::printf(
        "whole screenshot %.3f ms; top-level walk %.3f ms; with the windows inside, nothing "
        "hidden %.3f ms (%.2fx the top-level walk, +%.1f%% of a screenshot); everything inside "
        "hidden, %zu windows laid out %.3f ms (%.2fx, +%.1f%%) (medians of %d)\n",
        s, t, n, n / t, 100 * (n - t) / s, stacked, a, a / t, 100 * (a - t) / s, runs);
    return 0;
}
