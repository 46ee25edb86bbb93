// SPDX-License-Identifier: Apache-2.0
// pokelet on a private Xvfb: the time each request takes beyond its fixed
// pauses, measured from writing the request line to reading the answer, and
// xdotool doing the same things on the same display (start-up included).
//
//   pokelet_x11_overhead [requests-per-kind] [reference-pokelet]
//
// Given a second pokelet program (one built from an earlier commit), both
// are also timed on the same display taking turns, with the ratio of their
// medians, so that a busy machine slows them alike.
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/keymap_witness.h"
#include "bench/piped_helper.h"
#include "bench/timings.h"
#include "pokelet/x11/cpu_stall.h"
#include "tests/support/xvfb.h"

namespace {

using bench::Clock;
using bench::Helper;
using bench::millisSince;

struct Stats {
    double median = 0;
    double max = 0;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

// The times of `count` runs of a request, less its pauses; `lineOf(i)` is
// the request of run i.
template <typename LineOf>
std::vector<double> overheadsOf(Helper& p, LineOf lineOf, double pausesMs, int count,
                                int firstRun = 0) {
    std::vector<double> extra;
    for (int i = firstRun; i < firstRun + count; ++i) {
        const std::string line = lineOf(i);
        const double millis = p.request(line + "\n");
        if (millis < 0) {
            std::fprintf(stderr, "failed: %s -> %s", line.c_str(), p.lastLine().c_str());
            std::exit(1);
        }
        extra.push_back(millis - pausesMs);
    }
    return extra;
}

template <typename LineOf>
Stats overheadOf(Helper& p, LineOf lineOf, double pausesMs, int count) {
    return stats(overheadsOf(p, lineOf, pausesMs, count));
}

// Both programs in turns of `count / kTurns` runs each; their medians.
constexpr int kTurns = 10;

// Waits until the server's keymap is as it was before either program typed:
// each gives its borrowed keycodes back while it waits for a request, and
// one still holding every spare keycode leaves none to the other.
void awaitKeymapBack(bench::KeymapWitness& keymap) {
    if (!keymap.awaitRecorded(std::chrono::seconds(10))) {
        std::fprintf(stderr, "the borrowed keycodes did not come back within 10 s\n");
        std::exit(1);
    }
}

template <typename LineOf>
std::pair<Stats, Stats> inTurns(Helper& built, Helper& reference, bench::KeymapWitness& keymap,
                                LineOf lineOf, double pausesMs, int count) {
    const int perTurn = std::max(1, count / kTurns);
    std::vector<double> a;
    std::vector<double> b;
    for (int turn = 0; turn < kTurns; ++turn) {
        // Either program goes first in every other turn; the reference's runs
        // are numbered after this program's, so that no request follows its
        // twin. Each part starts on the keymap both started with, so neither
        // types with the other's borrowed keycodes nor waits for them.
        std::vector<double> x;
        std::vector<double> y;
        auto ownTurn = [&] {
            awaitKeymapBack(keymap);
            x = overheadsOf(built, lineOf, pausesMs, perTurn, turn * perTurn);
        };
        auto referenceTurn = [&] {
            awaitKeymapBack(keymap);
            y = overheadsOf(reference, lineOf, pausesMs, perTurn, (kTurns + turn) * perTurn);
        };
        if (turn % 2 == 0) {
            ownTurn();
            referenceTurn();
        } else {
            referenceTurn();
            ownTurn();
        }
        a.insert(a.end(), x.begin(), x.end());
        b.insert(b.end(), y.begin(), y.end());
    }
    return {stats(a), stats(b)};
}

Stats overhead(Helper& p, const std::string& line, double pausesMs, int count) {
    return overheadOf(
        p, [&](int) { return line; }, pausesMs, count);
}

std::string utf8Of(char32_t c) {
    std::string s;
    if (c < 0x800) {
        s += static_cast<char>(0xc0 | (c >> 6));
    } else {
        s += static_cast<char>(0xe0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    }
    s += static_cast<char>(0x80 | (c & 0x3f));
    return s;
}

// 100 distinct CJK ideographs that no keymap has, another hundred for each
// run, so that none is on a borrowed keycode from the run before.
std::string ideographs100(int run) {
    std::string s;
    for (int i = 0; i < 100; ++i) {
        s += utf8Of(static_cast<char32_t>(0x4e00 + (run % 200) * 100 + i));
    }
    return s;
}

// The same pauses slept in this process: how much of the overhead is the
// machine waking a sleeping process late.
Stats sleepOvershoot(const std::vector<int>& pauses, int count) {
    std::vector<double> extra;
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        double total = 0;
        for (int p : pauses) {
            std::this_thread::sleep_for(std::chrono::milliseconds(p));
            total += p;
        }
        extra.push_back(millisSince(start) - total);
    }
    return stats(extra);
}

// The machine's CPU stall time so far (some task waiting for a CPU), which
// decides how long a spare keycode waits before it takes another character.
std::optional<std::uint64_t> stallMicroseconds() {
    std::ifstream in("/proc/pressure/cpu");
    std::ostringstream text;
    text << in.rdbuf();
    return pokelet::x11::someStallMicroseconds(text.str());
}

// Times `count` runs of a command (its whole life, start-up included).
Stats commandTime(const std::vector<std::string>& argv, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> args;
            for (const auto& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        int status;
        waitpid(pid, &status, 0);
        times.push_back(millisSince(start));
    }
    return stats(times);
}

std::string repeated(const std::string& unit, std::size_t units) {
    std::string s;
    for (std::size_t i = 0; i < units; ++i) {
        s += unit;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 200;
    test_support::Xvfb xvfb;
    if (!xvfb.running()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    // Read before any pokelet types.
    bench::KeymapWitness keymap(xvfb.display());
    if (!keymap.ok()) {
        std::fprintf(stderr, "no keymap\n");
        return 1;
    }
    Helper p(POKELET_PROGRAM, xvfb.display());

    const std::string ascii100 =
        repeated("The quick brown fox jumps over the lazy dog. ", 3).substr(0, 100);
    // 100 characters the US keymap lacks: a handful of distinct ones, as in
    // accented text, and the Greek alphabet, more than there are spare keycodes.
    const std::string accented100 =
        repeated("\u00e9\u00e0\u00fc\u00f1\u00e7\u20ac\u00f8\u00e5\u00df\u00e6", 10);
    std::string greek100;
    for (int i = 0; i < 100; ++i) {
        char32_t c = 0x3b1 + static_cast<char32_t>(i % 24);
        greek100 += static_cast<char>(0xc0 | (c >> 6));
        greek100 += static_cast<char>(0x80 | (c & 0x3f));
    }
    const std::vector<int> typePauses(7, 8);  // 100 UTF-16 units: 7 chunks

    struct Row {
        const char* name;
        std::string line;
        std::vector<int> pauses;
    };
    const Row rows[] = {
        {"move", R"({"id":1,"op":"move","x":300,"y":200})", {}},
        {"click", R"({"id":1,"op":"click","x":300,"y":200})", {30, 15, 15, 40}},
        {"key cmd+c", R"({"id":1,"op":"key","keys":["cmd","c"]})", {20, 20}},
        {"type 100 ASCII", R"({"id":1,"op":"type","text":")" + ascii100 + R"("})", typePauses},
        {"type 100 accented (10 distinct)",
         R"({"id":1,"op":"type","text":")" + accented100 + R"("})", typePauses},
        {"type 100 Greek (24 distinct)", R"({"id":1,"op":"type","text":")" + greek100 + R"("})",
         typePauses},
    };
    std::printf(
        "pokelet, %d requests each: time beyond the fixed pauses (ms); for comparison,\n"
        "the same pauses slept in this process, over what they should take\n",
        count);
    std::printf("%-34s %10s %10s %14s %10s\n", "request", "median", "max", "sleeps median", "max");
    for (const auto& r : rows) {
        double pauses = 0;
        for (int ms : r.pauses) {
            pauses += ms;
        }
        auto s = overhead(p, r.line, pauses, count);
        auto control = sleepOvershoot(r.pauses, count);
        std::printf("%-34s %10.3f %10.3f %14.3f %10.3f\n", r.name, s.median, s.max, control.median,
                    control.max);
    }

    int distinctCount = std::max(1, count / 10);
    auto stallBefore = stallMicroseconds();
    auto distinctStart = Clock::now();
    auto distinct = overheadOf(
        p, [](int run) { return R"({"id":1,"op":"type","text":")" + ideographs100(run) + R"("})"; },
        7 * 8, distinctCount);
    auto stallAfter = stallMicroseconds();
    std::printf("%-34s %10.3f %10.3f  (%d requests)\n", "type 100 distinct CJK", distinct.median,
                distinct.max, distinctCount);
    if (stallBefore && stallAfter) {
        double elapsedUs = millisSince(distinctStart) * 1000;
        std::printf("  some task waited for a CPU %.0f%% of that time (0%%: the idle settle)\n",
                    100.0 * static_cast<double>(*stallAfter - *stallBefore) / elapsedUs);
    }

    const std::string ascii4000 = repeated("abcdefghij", 400);
    auto big = overhead(p, R"({"id":1,"op":"type","text":")" + ascii4000 + R"("})", 0, 5);
    std::printf("%-34s %10.1f %10.1f  (pauses 2000 ms)\n", "type 4000 ASCII, whole request",
                big.median, big.max);

    if (argc > 2) {
        Helper reference(argv[2], xvfb.display());
        std::printf(
            "\nthis pokelet beside %s, taking turns (%d turns): time beyond the pauses (ms)\n",
            argv[2], kTurns);
        std::printf("%-34s %10s %10s %10s\n", "request", "this", "reference", "ratio");
        auto row = [](const char* name, const std::pair<Stats, Stats>& ab) {
            std::printf("%-34s %10.3f %10.3f %10.2f\n", name, ab.first.median, ab.second.median,
                        ab.first.median / ab.second.median);
        };
        for (const auto& r : rows) {
            double pauses = 0;
            for (int ms : r.pauses) {
                pauses += ms;
            }
            row(r.name, inTurns(
                            p, reference, keymap, [&](int) { return r.line; }, pauses, count));
        }
        // Another hundred ideographs for each request of either program.
        row("type 100 distinct CJK", inTurns(
                                         p, reference, keymap,
                                         [](int run) {
                                             return R"({"id":1,"op":"type","text":")" +
                                                    ideographs100(run + 100) + R"("})";
                                         },
                                         7 * 8, std::max(kTurns, distinctCount)));
    }

    int xdoCount = std::max(1, count / 4);
    std::printf("\nxdotool, %d runs each: whole command (ms)\n", xdoCount);
    std::printf("%-34s %10s %10s\n", "command", "median", "max");
    struct XdoRow {
        const char* name;
        std::vector<std::string> argv;
    };
    const XdoRow xdo[] = {
        {"mousemove 300 200", {"xdotool", "mousemove", "300", "200"}},
        {"mousemove + click 1", {"xdotool", "mousemove", "300", "200", "click", "1"}},
        {"key super+c", {"xdotool", "key", "super+c"}},
        {"type 100 ASCII (default delay)", {"xdotool", "type", ascii100}},
        {"type 100 ASCII --delay 0", {"xdotool", "type", "--delay", "0", ascii100}},
        {"type 100 accented --delay 0", {"xdotool", "type", "--delay", "0", accented100}},
        {"type 100 distinct CJK --delay 0", {"xdotool", "type", "--delay", "0", ideographs100(0)}},
    };
    for (const auto& r : xdo) {
        auto s = commandTime(r.argv, xdoCount);
        std::printf("%-34s %10.3f %10.3f\n", r.name, s.median, s.max);
    }
    return 0;
}
