// SPDX-License-Identifier: Apache-2.0
// A running peerlet's capture on a wlroots compositor against the floor of
// what a screencopy capture cannot avoid, measured in the same run on the
// same private headless sway: one frame of the output through wlroots'
// screencopy in a running process (the globals bound once, capture_output,
// the buffer's shape, copy into shared memory made once, ready), a box
// filter into 1920 x 1200 where the output is larger, one single-thread
// TurboJPEG encode at quality 60 and the base64 of the result. The floor and
// the helpers take turns, each run on the next core (bench/floor_bench.h);
// the figures that matter are the ratios.
//
// Outputs: 1920x1080 at scale 1 and 3840x2160 at scale 2, each shown
// whole by a window of screen-like content, repainted with another picture
// before every capture so that every capture is a full one. Printed per
// output: peerlet as a multiple of the floor; then, unpinned and in turns,
// `grim -t ppm` (a fresh process that writes the frame without encoding)
// beside a running peerlet and a fresh peerlet (from its start to its
// answer); and what a capture spends beyond the floor: one read of sway's
// tree, one round trip to the compositor.
// Usage: screencopy_floor [RUNS]   (default 30)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/cpu_placement.h"
#include "bench/display_id.h"
#include "bench/floor_encoder.h"
#include "bench/piped_helper.h"
#include "bench/timings.h"
#include "bench/wayland_wallpaper.h"
#include "peerlet/wlroots/output_capture.h"
#include "tests/wayland/headless_sway.h"
#include "wayland/sway_ipc.h"
#include "wayland/sway_tree.h"

namespace {

using bench::Clock;
using bench::Cpus;
using bench::Helper;
using bench::median;
using bench::millisSince;
using bench::PinnedToCpu;
using bench::ratio;
using bench::Timings;

// What no screencopy capture can avoid, with every buffer made once.
class Floor {
  public:
    explicit Floor(const std::string& outputName)
        : connection_(peerlet::wlroots::openCaptureConnection()) {
        if (connection_) {
            for (const auto* o : connection_->session->outputs()) {
                if (o->name == outputName) {
                    output_ = o->proxy.get();
                }
            }
        }
    }
    bool ok() const { return output_ != nullptr; }

    double capture() {
        const auto start = Clock::now();
        const peerlet::wlroots::OutputFrame frame =
            peerlet::wlroots::captureOutput(*connection_, output_);
        encoder_.encode(frame.pixels, frame.stride, frame.width, frame.height);
        return millisSince(start);
    }

  private:
    std::unique_ptr<peerlet::wlroots::CaptureConnection> connection_;
    wl_output* output_ = nullptr;
    bench::FloorEncoder encoder_;
};

// Milliseconds from starting `grim -t ppm -o OUTPUT -` to its end, its
// frame written to /dev/null; negative when it failed.
double grimMillis(const std::string& output) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(127);
        }
        execlp("grim", "grim", "-t", "ppm", "-o", output.c_str(), "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? millisSince(start) : -1;
}

// The mean milliseconds of `runs` calls of `work`.
template <typename Work>
double meanMillis(int runs, Work work) {
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i) {
        work();
    }
    return millisSince(start) / runs;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::stoi(argv[1]) : 30;
    // Children (sway, the wallpaper) would write out a copy of what waits.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Cpus cpus;
    bench::printCpuSpeeds(cpus);
    struct Scenario {
        int width, height, scale;
    };
    for (const Scenario s : {Scenario{1920, 1080, 1}, Scenario{3840, 2160, 2}}) {
        wayland_test::HeadlessSway sway({{s.width, s.height, double(s.scale), 0, 0}});
        if (!sway.running()) {
            std::fprintf(stderr, "sway cannot start here\n");
            return 1;
        }
        const std::vector<std::string> environment = sway.environment();
        for (const std::string& entry : environment) {
            putenv(const_cast<char*>(entry.c_str()));
        }
        const std::string output = wayland_test::kOutputName;
        const std::string id = bench::displayIdOf(output);
        bench::WaylandWallpaper wallpaper(s.width / s.scale, s.height / s.scale, s.scale);
        Floor floor(output);
        Helper peerlet(PEERLET_PROGRAM, environment);
        // The wallpaper has the keyboard focus; as a process of its own it
        // is not hidden.
        if (!wallpaper.ok() || !floor.ok()) {
            std::fprintf(stderr, "no wallpaper or no output\n");
            return 1;
        }
        Timings floorTimes, peerletTimes;
        for (int i = -3; i < runs; ++i) {  // three to warm up
            const int cpu = cpus.forRun(i + 3);
            const PinnedToCpu pinned(cpus, cpu, {peerlet.pid()});
            double f = 0, p = 0;
            for (int turn = 0; turn < 2; ++turn) {
                wallpaper.flip();
                if ((i + turn) % 2 == 0) {
                    f = floor.capture();
                } else {
                    p = peerlet.capture(id);
                }
            }
            if (p < 0) {
                std::fprintf(stderr, "capture failed: %.200s\n", peerlet.lastLine().c_str());
                return 1;
            }
            if (i >= 0) {
                floorTimes.add(cpu, f);
                peerletTimes.add(cpu, p);
            }
        }
        char what[64];
        std::snprintf(what, sizeof what, "%dx%d scale %d", s.width, s.height, s.scale);
        std::printf("%-28s floor %6.2f ms | peerlet %6.2f ms = %.2fx floor, peak memory %s\n", what,
                    median(floorTimes), median(peerletTimes), ratio(peerletTimes, floorTimes),
                    peerlet.peakMemory().c_str());

        // grim, a running peerlet and a fresh one, in turns, where the
        // kernel puts them.
        std::vector<double> grim, warm, fresh;
        for (int i = 0; i < std::max(5, runs / 2); ++i) {
            wallpaper.flip();
            grim.push_back(grimMillis(output));
            wallpaper.flip();
            warm.push_back(peerlet.capture(id));
            wallpaper.flip();
            const auto start = Clock::now();
            Helper started(PEERLET_PROGRAM, environment);
            if (started.capture(id) < 0) {
                std::fprintf(stderr, "capture failed: %.200s\n", started.lastLine().c_str());
                return 1;
            }
            fresh.push_back(millisSince(start));
        }
        std::printf(
            "%-28s grim -t ppm %6.2f ms | running peerlet %6.2f ms = %.2fx grim | fresh peerlet "
            "%6.2f ms = %.2fx grim\n",
            "", median(grim), median(warm), median(warm) / median(grim), median(fresh),
            median(fresh) / median(grim));

        auto session = wayland::Session::open();
        const double tree = meanMillis(runs, [] { (void)wayland::sway::readTree(); });
        const double trip = meanMillis(runs, [&] { session->roundtrip(); });
        std::printf("%-28s one read of sway's tree %.2f ms, one round trip %.2f ms\n", "", tree,
                    trip);
    }
    return 0;
}
