// SPDX-License-Identifier: Apache-2.0
#include "tests/support/isolation.h"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace test_support {
namespace {

constexpr const char* kDesktopVariables[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY",
                                             "SWAYSOCK"};

// sd-bus and libdbus read the system bus address here; with nothing
// listening, logind answers no question and a session's lock state stays
// out of the tests.
constexpr const char* kSystemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr const char* kDeadSystemBus = "unix:path=/nonexistent/system_bus_socket";

std::string_view nameOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

void apply(std::vector<std::string>& env, const std::string& change) {
    std::string_view name = nameOf(change);
    std::erase_if(env, [&](const std::string& entry) { return nameOf(entry) == name; });
    if (change.find('=') != std::string::npos) {
        env.push_back(change);
    }
}

}  // namespace

void leaveTheDesktop() {
    for (const char* name : kDesktopVariables) {
        unsetenv(name);
    }
    setenv(kSystemBusVariable, kDeadSystemBus, 1);
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    for (const char* name : kDesktopVariables) {
        apply(env, name);
    }
    apply(env, std::string(kSystemBusVariable) + "=" + kDeadSystemBus);
    for (const std::string& change : extra) {
        apply(env, change);
    }
    return env;
}

}  // namespace test_support
