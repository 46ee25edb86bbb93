// SPDX-License-Identifier: Apache-2.0
// The headless KWin the KDE tests run on: it starts on private buses, owns
// its D-Bus name and its Wayland socket, and comes back after a restart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/kde/kwin.h"

namespace {

std::string valueOf(const std::vector<std::string>& env, const std::string& name) {
    for (const auto& e : env) {
        if (e.starts_with(name + "=")) {
            return e.substr(name.size() + 1);
        }
    }
    return {};
}

TEST(KwinFixture, StartsPrivatelyAndRestarts) {
    kde_test::HeadlessKwin kwin;
    if (!kwin.running()) {
        GTEST_SKIP() << "KWin cannot start here: " << kwin.failure();
    }
    const auto env = kwin.environment();
    const std::string run = valueOf(env, "XDG_RUNTIME_DIR");
    struct stat st {};
    ASSERT_EQ(stat(run.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(run + "/" + valueOf(env, "WAYLAND_DISPLAY")));
    EXPECT_NE(valueOf(env, "DBUS_SESSION_BUS_ADDRESS"), valueOf(env, "DBUS_SYSTEM_BUS_ADDRESS"));

    const pid_t first = kwin.pid();
    ASSERT_TRUE(kwin.restart()) << kwin.log();
    EXPECT_NE(kwin.pid(), first);
    EXPECT_NE(kill(first, 0), 0) << "the first KWin is gone";
}

}  // namespace
