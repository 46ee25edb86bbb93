// SPDX-License-Identifier: Apache-2.0
// A process that keeps opening and closing one window until it is killed:
// it makes the window (as the probe's arguments design it), keeps it for
// `shown=MS`, destroys it and makes the next one after `gone=MS`. Between
// two windows it has none, so a look at the system taken then does not see
// the process at all.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/test_windows.h"

namespace {

std::chrono::milliseconds millisecondsOf(const std::vector<std::string>& args,
                                         const std::string& key) {
    for (const auto& a : args) {
        if (a.starts_with(key + "=")) {
            return std::chrono::milliseconds(std::stoi(a.substr(key.size() + 1)));
        }
    }
    return std::chrono::milliseconds(20);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string display;
    std::vector<std::string> designArgs;
    for (const auto& a : args) {
        if (a.starts_with("display=")) {
            display = a.substr(8);
        } else if (!a.starts_with("shown=") && !a.starts_with("gone=")) {
            designArgs.push_back(a);
        }
    }
    const auto shown = millisecondsOf(args, "shown");
    const auto gone = millisecondsOf(args, "gone");
    x11_test::TestClient client(display);
    if (!client.ok()) {
        return 1;
    }
    const x11_test::WindowDesign design = x11_test::parseProbeArguments(designArgs);
    for (;;) {
        const std::uint32_t window = client.create(design);
        std::this_thread::sleep_for(shown);
        client.destroy(window);
        client.sync();
        std::this_thread::sleep_for(gone);
    }
}
