// SPDX-License-Identifier: Apache-2.0
// A small X client for the tests: makes a window as its arguments say (two
// when asked for a second class), prints the first window's id and keeps
// them until its standard input ends.
#include <unistd.h>

#include <cstdio>

#include "tests/x11/test_windows.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string display;
    for (const auto& a : args) {
        if (a.starts_with("display=")) {
            display = a.substr(8);
        }
    }
    x11_test::TestClient client(display);
    if (!client.ok()) {
        return 1;
    }
    x11_test::WindowDesign design = x11_test::parseProbeArguments(args);
    std::uint32_t window = client.create(design);
    if (design.secondClass) {
        x11_test::WindowDesign second = design;
        second.x += design.width;
        second.wmClass = design.secondClass;
        client.create(second);
    }
    std::printf("%u\n", window);
    std::fflush(stdout);
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
    return 0;
}
