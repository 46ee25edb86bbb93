// SPDX-License-Identifier: Apache-2.0
// pokelet typing characters beyond the keymap into toolkits that answer the
// window manager's ping (a Qt line edit, GTK 3 and GTK 4 entries): each
// request 100 distinct CJK ideographs, new ones each time, so that every
// request reuses the spare keycodes of the one before, which waits for the
// entry to have read them. Time beyond the fixed pauses (8 ms a chunk of
// 16), and whether the entry's text came out exact.
// Usage: pokelet_toolkit_text [requests]   (default 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/piped_helper.h"
#include "bench/timings.h"
#include "tests/support/xvfb.h"
#include "tests/x11/entry_witness.h"

namespace {

constexpr int kCharacters = 100;
// 8 ms after each chunk of 16 code units.
constexpr int kChunks = (kCharacters + 15) / 16;
constexpr double kPausesMillis = 8.0 * kChunks;

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
    } else {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    }
    out += static_cast<char>(0x80 | (c & 0x3f));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::atoi(argv[1]) : 20;
    test_support::Xvfb server(test_support::XvfbOptions{1024, 768, false, {}});
    if (!server.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    std::printf(
        "pokelet, %d requests of %d distinct CJK ideographs each: time beyond the "
        "pauses (ms)\n",
        requests, kCharacters);
    std::printf("%-10s %10s %10s %8s\n", "toolkit", "median", "max", "text");
    for (const char* toolkit : {"qt5", "gtk3", "gtk4"}) {
        pokelet_test::EntryWitness entry(server.display(), toolkit);
        if (!entry.waitUntilReady(std::chrono::seconds(60))) {
            std::printf("%-10s did not start\n", toolkit);
            continue;
        }
        bench::Helper pokelet(POKELET_PROGRAM, server.display());
        pokelet.request(R"({"id":1,"op":"move","x":100,"y":30})"
                        "\n");
        std::vector<double> beyond;
        std::string all;
        for (int r = 0; r < requests; ++r) {
            std::string text;
            for (int i = 0; i < kCharacters; ++i) {
                text += utf8(static_cast<char32_t>(0x4e00 + r * kCharacters + i));
            }
            all += text;
            const double took = pokelet.request(
                nlohmann::json{{"id", 2}, {"op", "type"}, {"text", text}}.dump() + "\n");
            if (took < 0) {
                std::fprintf(stderr, "type failed: %.200s\n", pokelet.lastLine().c_str());
                return 1;
            }
            beyond.push_back(took - kPausesMillis);
        }
        const bool exact = entry.waitFor([&](const std::string& t) { return t == all; },
                                         std::chrono::seconds(30)) == all;
        std::printf("%-10s %10.2f %10.2f %8s\n", toolkit, bench::median(beyond),
                    *std::max_element(beyond.begin(), beyond.end()), exact ? "exact" : "WRONG");
    }
    return 0;
}
