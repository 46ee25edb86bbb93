// SPDX-License-Identifier: Apache-2.0
// A running peerlet's capture against the floor of what a capture cannot
// avoid, measured in the same run on the same private Xvfb desktop: one
// MIT-SHM grab of the display (scaled into 1920 x 1200 with one box filter
// where the display is larger), one single-thread TurboJPEG encode into a
// buffer sized once, and the base64 of the result. Runs alternate between
// the floor and the helpers, so that a busy machine slows both alike; the
// figures that matter are the ratios.
//
// Scenarios: a 1920x1080 and a 2560x1440 desktop with 20 top-level windows
// (peerlet, and peerlet with its banded encoder off); 1,000 top-level windows
// against 20, with the longest time another client waited for the server
// during the captures (the server grab); the first capture of a fresh
// process that has readied itself against a warm one; a repeat capture
// after a 200x100 region was repainted against a capture after the whole
// wallpaper was; and the composed capture under xcompmgr at 20 and 1,000
// windows.
//
// peerlet encodes again only what changed since its previous capture, so
// before every capture but the repeat ones the whole wallpaper is repainted
// with another picture: those are full captures.
// Usage: capture_floor [RUNS [PEERLET]]   (default 30 runs of the peerlet
// built beside it; another build's peerlet, to compare builds in turns)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/cpu_placement.h"
#include "bench/display_id.h"
#include "bench/freeze_witness.h"
#include "bench/piped_helper.h"
#include "bench/timings.h"
#include "bench/x11_desktop.h"
#include "bench/x11_desktop_changes.h"
#include "bench/x11_floor.h"
#include "tests/support/xvfb.h"

namespace {

using bench::Cpus;
using bench::Helper;
using bench::median;
using bench::PinnedToCpu;
using bench::ratio;
using bench::Timings;

// What every scenario shares: the desktop's server and size, the display id
// peerlet gives it, the painter of its wallpaper, the CPUs and the runs.
struct Setting {
    std::string display;
    int width = 0;
    int height = 0;
    std::string id;
    bench::Repainter& repaint;
    const Cpus& cpus;
    int runs = 0;
    std::string peerlet;  // the program timed
};

struct Series {
    Timings floor, banded, oneThread;
};

void printRatios(const char* what, const Series& s) {
    std::printf(
        "%-28s floor %6.2f ms | peerlet %6.2f ms = %.2fx floor | banded encoder off "
        "%6.2f ms = %.2fx floor\n",
        what, median(s.floor), median(s.banded), ratio(s.banded, s.floor), median(s.oneThread),
        ratio(s.oneThread, s.floor));
}

// peerlet and peerlet_one_thread against the floor at 20 windows, with
// peerlet's peak memory; nothing when a capture failed.
std::optional<Series> againstFloor(const Setting& s, std::string& peak) {
    Series few;
    bench::X11Desktop desktop(s.display, s.width, s.height, 20);
    bench::X11Floor floor(s.display);
    Helper banded(s.peerlet, s.display);
    Helper oneThread(PEERLET_ONE_THREAD_PROGRAM, s.display);
    for (int i = -3; i < s.runs; ++i) {  // three to warm up
        const int cpu = s.cpus.forRun(i + 3);
        const PinnedToCpu pinned(s.cpus, cpu, {banded.pid(), oneThread.pid()});
        s.repaint.whole();
        // Each goes first, second and third in turn: the first after a
        // repaint finds the screen's pixels in the cache, and each finds the
        // machine as the one before left it.
        double f = 0, b = 0, o = 0;
        for (int turn = 0; turn < 3; ++turn) {
            switch ((i + 3 + turn) % 3) {
                case 0:
                    f = floor.capture(s.width, s.height);
                    break;
                case 1:
                    b = banded.capture(s.id);
                    break;
                default:
                    o = oneThread.capture(s.id);
                    break;
            }
        }
        if (b < 0 || o < 0) {
            std::fprintf(stderr, "capture failed: %.200s\n", banded.lastLine().c_str());
            return std::nullopt;
        }
        if (i >= 0) {
            few.floor.add(cpu, f);
            few.banded.add(cpu, b);
            few.oneThread.add(cpu, o);
        }
    }
    peak = banded.peakMemory();
    return few;
}

// At 20 windows, at 1,000, and at 1,000 with one of them moved before each
// capture (the windows are read again then), while another client keeps
// asking the server; `alone` is the 20-window capture timed without it.
bool manyWindows(const Setting& s, const Timings& alone) {
    Timings at20, many, moved;
    std::vector<double> freezeFew, freezeMany, freezeMoved;
    {
        bench::FreezeWitness witness(s.display);
        for (int windows : {20, 1000, -1000}) {
            bench::X11Desktop desktop(s.display, s.width, s.height, std::abs(windows));
            Helper helper(s.peerlet, s.display);
            bench::Mover mover(s.display);
            Timings& times = windows == 20 ? at20 : windows > 0 ? many : moved;
            std::vector<double>& waits = windows == 20 ? freezeFew
                                         : windows > 0 ? freezeMany
                                                       : freezeMoved;
            for (int i = -3; i < s.runs; ++i) {
                const int cpu = s.cpus.forRun(i + 3);
                const PinnedToCpu pinned(s.cpus, cpu, {helper.pid()});
                s.repaint.whole();
                if (windows < 0) {
                    mover.nudge();
                }
                witness.reset();
                const double t = helper.capture(s.id);
                if (t < 0) {
                    std::fprintf(stderr, "capture failed: %.200s\n", helper.lastLine().c_str());
                    return false;
                }
                if (i >= 0) {
                    times.add(cpu, t);
                    waits.push_back(witness.longestMillis());
                }
            }
        }
    }
    // The other client asks without pause and takes a core while it does:
    // the 20-window captures of the first block, timed without it, are the
    // second reference.
    std::printf(
        "%-28s peerlet %6.2f ms = %.2fx the capture at 20 windows (%6.2f ms), %.2fx the "
        "one without the other client (%6.2f ms); longest wait of another client %.2f ms "
        "(at 20 windows %.2f ms)\n",
        "1920x1080, 1000 windows", median(many), ratio(many, at20), median(at20),
        ratio(many, alone), median(alone), median(freezeMany), median(freezeFew));
    std::printf(
        "%-28s peerlet %6.2f ms = %.2fx the capture at 20 windows, %.2fx the one without the "
        "other client; longest wait of another client %.2f ms\n",
        "  one moved before each", median(moved), ratio(moved, at20), ratio(moved, alone),
        median(freezeMoved));
    return true;
}

// The first capture of a fresh process that has readied itself, against its
// tenth.
void freshProcess(const Setting& s) {
    Timings first, warm;
    {
        bench::X11Desktop desktop(s.display, s.width, s.height, 20);
        for (int start = 0; start < std::max(5, s.runs / 2); ++start) {
            Helper helper(s.peerlet, s.display);
            // A host starts the helper before it needs it: the first capture
            // follows an answered request, not the exec.
            helper.version();
            helper.awaitIdle();
            const int cpu = s.cpus.forRun(start);
            const PinnedToCpu pinned(s.cpus, cpu, {helper.pid()});
            s.repaint.whole();
            first.add(cpu, helper.capture(s.id));
            for (int i = 0; i < 9; ++i) {
                s.repaint.whole();
                const double t = helper.capture(s.id);
                if (i == 8) {
                    warm.add(cpu, t);
                }
            }
        }
    }
    std::printf("%-28s first capture %6.2f ms = %.2fx the tenth (%6.2f ms)\n",
                "1920x1080, fresh process", median(first), ratio(first, warm), median(warm));
}

// A capture after a 200x100 region was repainted against one after the whole
// wallpaper was, in time and in the helper's CPU time.
bool repeatCapture(const Setting& s) {
    Timings full, repeat;
    double fullCpu = 0, repeatCpu = 0;
    {
        bench::X11Desktop desktop(s.display, s.width, s.height, 20);
        Helper helper(s.peerlet, s.display);
        for (int i = -3; i < s.runs; ++i) {
            const int cpu = s.cpus.forRun(i + 3);
            const PinnedToCpu pinned(s.cpus, cpu, {helper.pid()});
            s.repaint.whole();
            const double cpu0 = helper.cpuMillis();
            const double f = helper.capture(s.id);
            const double cpu1 = helper.cpuMillis();
            // Somewhere else each time, across a band boundary or not.
            s.repaint.region(100 + (i + 3) * 97 % 1500, 150 + (i + 3) * 61 % 800, 200, 100);
            const double r = helper.capture(s.id);
            if (i >= 0) {
                fullCpu += cpu1 - cpu0;
                repeatCpu += helper.cpuMillis() - cpu1;
            }
            if (f < 0 || r < 0) {
                std::fprintf(stderr, "capture failed: %.200s\n", helper.lastLine().c_str());
                return false;
            }
            if (i >= 0) {
                full.add(cpu, f);
                repeat.add(cpu, r);
            }
        }
    }
    std::printf(
        "%-28s repeat capture %6.2f ms = %.2fx a full capture (%6.2f ms); CPU time "
        "%.2fx (%.2f ms against %.2f ms)\n",
        "1920x1080, 200x100 repainted", median(repeat), ratio(repeat, full), median(full),
        repeatCpu / fullCpu, repeatCpu / s.runs, fullCpu / s.runs);
    return true;
}

// A compositing manager on the display while the object lives.
class Compositor {
  public:
    explicit Compositor(const std::string& display) {
        const std::string env = "DISPLAY=" + display;
        char* argv[] = {const_cast<char*>("xcompmgr"), nullptr};
        char* envp[] = {const_cast<char*>(env.c_str()), nullptr};
        if (posix_spawnp(&pid_, "xcompmgr", nullptr, nullptr, argv, envp) != 0) {
            pid_ = -1;
        }
    }
    ~Compositor() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

  private:
    pid_t pid_ = -1;
};

// The image composed from the windows under xcompmgr, at 20 windows and at
// 1,000.
bool composedCapture(const Setting& s) {
    Timings at20, many;
    for (int windows : {20, 1000}) {
        bench::X11Desktop desktop(s.display, s.width, s.height, windows);
        const Compositor compositor(s.display);
        Helper helper(s.peerlet, s.display);
        // Until the compositor has redirected the windows, a capture reads
        // the screen or is refused.
        for (int tries = 0; tries < 200 && helper.capture(s.id) < 0; ++tries) {
        }
        Timings& times = windows == 20 ? at20 : many;
        for (int i = -3; i < s.runs; ++i) {
            const int cpu = s.cpus.forRun(i + 3);
            const PinnedToCpu pinned(s.cpus, cpu, {helper.pid()});
            s.repaint.whole();
            const double t = helper.capture(s.id);
            if (t < 0) {
                std::fprintf(stderr, "capture failed: %.200s\n", helper.lastLine().c_str());
                return false;
            }
            if (i >= 0) {
                times.add(cpu, t);
            }
        }
    }
    std::printf("%-28s peerlet %6.2f ms at 20 windows, %6.2f ms at 1000 (%.2fx)\n",
                "1920x1080, composed", median(at20), median(many), ratio(many, at20));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::stoi(argv[1]) : 30;
    const std::string peerlet = argc > 2 ? argv[2] : PEERLET_PROGRAM;
    const Cpus cpus;
    bench::printCpuSpeeds(cpus);
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{2560, 1440}}) {
        test_support::XvfbOptions options;
        options.width = width;
        options.height = height;
        test_support::Xvfb xvfb(options);
        bench::Repainter repaint(xvfb.display(), width, height);
        const Setting setting{xvfb.display(), width, height, bench::displayIdOf("screen"),
                              repaint,        cpus,  runs,   peerlet};
        std::string peak;
        const std::optional<Series> few = againstFloor(setting, peak);
        if (!few) {
            return 1;
        }
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        printRatios((size + ", 20 windows").c_str(), *few);
        std::printf("%-28s peerlet peak memory %s\n", "", peak.c_str());

        if (width != 1920) {
            continue;
        }
        if (!manyWindows(setting, few->banded)) {
            return 1;
        }
        freshProcess(setting);
        if (!repeatCapture(setting) || !composedCapture(setting)) {
            return 1;
        }
    }
    return 0;
}
