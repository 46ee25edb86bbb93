// SPDX-License-Identifier: Apache-2.0
// The capture member "settle" on a private Xvfb desktop with an xterm, with
// peerlet and pokelet running as a host runs them:
//  - typed: RUNS times, one character typed into the terminal and a capture
//    of its corner right after the answer to "type", once with "settle" and
//    once without; how often the capture shows the character (it differs
//    from a settled capture taken before the typing);
//  - still: on the still screen, captures with and without "settle" taking
//    turns; what the wait adds beyond the time asked (median and max).
// Usage: settle [RUNS] [SETTLE_MS]   (defaults 50, 50)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = std::chrono::seconds(30);

class Helper {
  public:
    Helper(const char* program, const std::string& display)
        : child_(program, {}, {"DISPLAY=" + display}) {}
    json ask(json request) {
        request["id"] = ++id_;
        child_.write(request.dump() + "\n");
        const std::string line = child_.readLines(1, kLimit);
        return json::parse(line.empty() ? "null" : line);
    }

  private:
    test_support::PipedChild child_;
    std::int64_t id_ = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int run(int argc, char** argv) {
    const int runs = argc > 1 ? std::stoi(argv[1]) : 50;
    const int settleMs = argc > 2 ? std::stoi(argv[2]) : 50;
    test_support::Xvfb xvfb;
    if (!xvfb.running()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    const std::string display = xvfb.display();
    const std::string env = "DISPLAY=" + display + " ";
    // The terminal ends with the display.
    if (std::system((env + "xterm -geometry 80x24+0+0 -e cat >/dev/null 2>&1 &").c_str()) != 0 ||
        std::system(
            (env + "xdotool search --sync --onlyvisible --class XTerm >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "no xterm\n");
        return 1;
    }

    Helper peerlet(PEERLET_PROGRAM, display);
    Helper pokelet(POKELET_PROGRAM, display);
    const json displays = peerlet.ask({{"op", "displays"}});
    const std::string id = displays["data"]["displays"][0]["displayId"];
    const json corner{{"x", 0}, {"y", 0}, {"width", 480}, {"height", 120}};
    const json capture{{"op", "capture"},   {"displayId", id}, {"maxWidth", 1920},
                       {"maxHeight", 1200}, {"quality", 60},   {"region", corner}};
    json settled = capture;
    settled["settle"] = settleMs;
    // The pointer in the terminal gives it the keyboard (focus follows it).
    pokelet.ask({{"op", "move"}, {"x", 200}, {"y", 100}});

    for (const bool withSettle : {true, false}) {
        int shown = 0;
        for (int i = 0; i < runs; ++i) {
            json before = peerlet.ask(settled);
            pokelet.ask(
                {{"op", "type"}, {"text", std::string(1, static_cast<char>('a' + i % 26))}});
            json after = peerlet.ask(withSettle ? settled : capture);
            if (!after["ok"].get<bool>() || !before["ok"].get<bool>()) {
                std::fprintf(stderr, "capture failed: %s\n", after.dump().c_str());
                return 1;
            }
            shown += after["data"]["jpeg"] != before["data"]["jpeg"] ? 1 : 0;
        }
        std::printf("typed, %s: the character shows in %d of %d captures\n",
                    withSettle ? "with settle" : "without settle", shown, runs);
        // A new line for the next round's characters.
        pokelet.ask({{"op", "key"}, {"keys", {"enter"}}});
    }

    std::vector<double> added;
    std::vector<double> plainTimes;
    std::vector<double> settleTimes;
    peerlet.ask(settled);
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        json plain = peerlet.ask(capture);
        auto t1 = Clock::now();
        json waited = peerlet.ask(settled);
        auto t2 = Clock::now();
        if (!plain["ok"].get<bool>() || !waited["ok"].get<bool>() ||
            !waited["data"]["settled"].get<bool>()) {
            std::fprintf(stderr, "the screen did not stay still: %s\n",
                         waited.dump().substr(0, 200).c_str());
            return 1;
        }
        const double p = std::chrono::duration<double, std::milli>(t1 - t0).count();
        const double s = std::chrono::duration<double, std::milli>(t2 - t1).count();
        plainTimes.push_back(p);
        settleTimes.push_back(s);
        added.push_back(s - p - settleMs);
    }
    std::printf(
        "still screen, %d runs: capture %.2f ms, with settle %d: %.2f ms (medians); "
        "added beyond the settle time: median %.2f ms, max %.2f ms\n",
        runs, median(plainTimes), settleMs, median(settleTimes), median(added),
        *std::max_element(added.begin(), added.end()));
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "settle: %s\n", e.what());
        return 1;
    }
}
