// SPDX-License-Identifier: Apache-2.0
// The fixture itself: the shell starts on Wayland and on Xvfb, answers on
// its private session bus with the overview closed, and comes back after a
// crash.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/gnome/gnome_shell.h"

namespace {

using gnome_test::GnomeShell;
using gnome_test::GnomeShellOptions;
using gnome_test::Session;

std::string overviewActive(const GnomeShell& shell) {
    std::string out;
    shell.runTool(
        {"gdbus", "call", "--session", "-d", "org.gnome.Shell", "-o", "/org/gnome/Shell", "-m",
         "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "OverviewActive"},
        &out);
    return out;
}

class GnomeShellSmoke : public testing::TestWithParam<Session> {};

TEST_P(GnomeShellSmoke, StartsWithTheOverviewClosedAndComesBackAfterACrash) {
    GnomeShellOptions options;
    options.session = GetParam();
    GnomeShell shell(options);
    if (!shell.running()) {
        GTEST_SKIP() << "GNOME Shell cannot start here: " << shell.failure();
    }
    EXPECT_EQ(overviewActive(shell), "(<false>,)\n");
    if (GetParam() == Session::Wayland) {
        bool socket = false;
        for (const std::string& e : shell.environment()) {
            if (e.starts_with("WAYLAND_DISPLAY=")) {
                socket = std::filesystem::exists(shell.runtimeDir() + "/" + e.substr(16));
            }
        }
        EXPECT_TRUE(socket);
    }
    const pid_t first = shell.shellPid();
    shell.killShell();
    EXPECT_EQ(overviewActive(shell), "");
    ASSERT_TRUE(shell.startShell()) << shell.failure();
    EXPECT_NE(shell.shellPid(), first);
    EXPECT_EQ(overviewActive(shell), "(<false>,)\n");
}

INSTANTIATE_TEST_SUITE_P(Sessions, GnomeShellSmoke, testing::Values(Session::Wayland, Session::X11),
                         [](const testing::TestParamInfo<Session>& param) {
                             return param.param == Session::Wayland ? "Wayland" : "X11";
                         });

}  // namespace
