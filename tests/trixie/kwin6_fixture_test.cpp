// SPDX-License-Identifier: Apache-2.0
// The KWin fixture on KWin 6 in the Debian 13 root: it starts there on its
// private buses, owns its Wayland socket and comes back after a restart.
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/kde/kwin.h"
#include "tests/trixie/trixie_root.h"

namespace trixie {
namespace {

std::string valueOf(const std::vector<std::string>& env, const std::string& name) {
    for (const auto& entry : env) {
        if (entry.starts_with(name + "=")) {
            return entry.substr(name.size() + 1);
        }
    }
    return {};
}

TEST(Kwin6Fixture, StartsPrivatelyInTheRootAndRestarts) {
    RootOrSkip made = readyRoot();
    if (!made.root) {
        GTEST_SKIP() << made.skipReason;
    }
    kde_test::KwinOptions options;
    options.chrootRoot = made.root->dir;
    kde_test::HeadlessKwin kwin(options);
    ASSERT_TRUE(kwin.running()) << kwin.failure() << kwin.log();
    const auto env = kwin.environment();
    const std::string run = valueOf(env, "XDG_RUNTIME_DIR");
    struct stat st {};
    ASSERT_EQ(stat(run.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(run + "/" + valueOf(env, "WAYLAND_DISPLAY")));

    const pid_t first = kwin.pid();
    ASSERT_TRUE(kwin.restart()) << kwin.log();
    EXPECT_NE(kwin.pid(), first);
    EXPECT_NE(kill(first, 0), 0) << "the first KWin is gone";
}

}  // namespace
}  // namespace trixie
