// SPDX-License-Identifier: Apache-2.0
// A running peerlet's 1080p capture on KDE Plasma against a bare ScreenShot2
// CaptureScreen of the same output, in the same run on the same private
// headless KWin 5.27: the bare call is one CaptureScreen from a running
// process (bus connection made once), its pixels read through the pipe,
// nothing else. peerlet adds two looks through its window script, the
// painting over and the JPEG. A window of screen-like content covers the
// output and shows another picture before every capture, so that every
// capture is a full one. The two take turns; printed: the medians, peerlet
// as a multiple of the bare call, and one window-script look alone.
// Usage: kde_screenshot_floor [RUNS]   (default 30)
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/display_id.h"
#include "bench/piped_helper.h"
#include "bench/timings.h"
#include "bench/wayland_wallpaper.h"
#include "peerlet/kde/screen_capture.h"
#include "peerlet/kde/session_bus.h"
#include "peerlet/kde/window_reader.h"
#include "tests/kde/kwin.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::millisSince;

// A desktop file that authorises this benchmark's own program, as the
// package's authorises peerlet.
std::string ownDesktopFile(const fs::path& folder) {
    const fs::path file = folder / "kde-screenshot-floor.desktop";
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=kde_screenshot_floor\nExec="
                        << fs::read_symlink("/proc/self/exe").string()
                        << "\nNoDisplay=true\n"
                           "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
    return file.string();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::stoi(argv[1]) : 30;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path scratch = fs::temp_directory_path() / ("kde-floor-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    kde_test::HeadlessKwin kwin(
        kde_test::KwinOptions{1920, 1080, {PEERLET_DESKTOP_FILE, ownDesktopFile(scratch)}, {}});
    fs::remove_all(scratch);
    if (!kwin.running()) {
        std::fprintf(stderr, "KWin cannot start here: %s\n", kwin.failure().c_str());
        return 1;
    }
    const std::vector<std::string> environment = kwin.environment();
    for (const std::string& entry : environment) {
        putenv(const_cast<char*>(entry.c_str()));
    }
    const std::string output = kwin.outputName();
    const std::string id = bench::displayIdOf(output);
    bench::WaylandWallpaper wallpaper(1920, 1080, 1);
    auto bus = peerlet::kde::SessionBus::open();
    const auto owner = bus ? bus->ownerOf(peerlet::kde::kKwinService) : std::nullopt;
    if (!wallpaper.ok() || !owner) {
        std::fprintf(stderr, "no wallpaper window or no KWin on the bus\n");
        return 1;
    }
    peerlet::kde::ScreenCapturer bare;
    bench::Helper peerlet(PEERLET_PROGRAM, environment);
    std::vector<double> bareTimes, peerletTimes;
    for (int i = -3; i < runs; ++i) {  // three to warm up
        wallpaper.flip();
        auto start = Clock::now();
        const auto pixels = bare.capture(*bus, *owner, output, false);
        const double b = millisSince(start);
        wallpaper.flip();
        const double p = peerlet.capture(id);
        if (p < 0 || pixels.width != 1920) {
            std::fprintf(stderr, "capture failed: %.200s\n", peerlet.lastLine().c_str());
            return 1;
        }
        if (i >= 0) {
            bareTimes.push_back(b);
            peerletTimes.push_back(p);
        }
    }
    std::printf("1920x1080: bare CaptureScreen %6.2f ms | peerlet %6.2f ms = %.2fx\n",
                median(bareTimes), median(peerletTimes), median(peerletTimes) / median(bareTimes));
    peerlet::kde::WindowReader reader(*bus);
    std::vector<double> looks;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        (void)reader.read(*owner);
        looks.push_back(millisSince(start));
    }
    std::printf("one look through the window script %6.2f ms\n", median(looks));
    return 0;
}
