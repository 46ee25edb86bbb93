// SPDX-License-Identifier: Apache-2.0
// The GNOME Shell fixture on GNOME 48 in the Debian 13 root: it starts there
// and comes back after a crash, and the extension built inside the root
// loads and refuses a caller that is not a helper.
#include <gtest/gtest.h>

#include <string>

#include "tests/gnome/gnome_shell.h"
#include "tests/trixie/trixie_root.h"

namespace trixie {
namespace {

using gnome_test::GnomeShell;
using gnome_test::GnomeShellOptions;

std::string shellProperty(const GnomeShell& shell, const std::string& name) {
    std::string out;
    shell.runTool({"gdbus", "call", "--session", "-d", "org.gnome.Shell", "-o", "/org/gnome/Shell",
                   "-m", "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", name},
                  &out);
    return out;
}

class Gnome48Fixture : public testing::Test {
  protected:
    void SetUp() override {
        RootOrSkip made = readyRoot();
        if (!made.root) {
            GTEST_SKIP() << made.skipReason;
        }
        root_ = *made.root;
    }
    Root root_;
};

TEST_F(Gnome48Fixture, StartsInTheRootAndComesBackAfterACrash) {
    GnomeShellOptions options;
    options.chrootRoot = root_.dir;
    GnomeShell shell(options);
    ASSERT_TRUE(shell.running()) << shell.failure();
    EXPECT_NE(shellProperty(shell, "ShellVersion").find("'48."), std::string::npos);

    const pid_t first = shell.shellPid();
    shell.killShell();
    ASSERT_TRUE(shell.startShell()) << shell.failure();
    EXPECT_NE(shell.shellPid(), first);
    EXPECT_NE(shellProperty(shell, "ShellVersion").find("'48."), std::string::npos);
}

TEST_F(Gnome48Fixture, TheExtensionLoadsAndRefusesACallerThatIsNotAHelper) {
    GnomeShellOptions options;
    options.chrootRoot = root_.dir;
    options.extensions = {root_.dir + root_.build + "/gnome-extension/module/peerlet@peerlet.org"};
    GnomeShell shell(options);
    ASSERT_TRUE(shell.running()) << shell.failure();

    std::string out;
    ASSERT_TRUE(shell.runTool({"gdbus", "introspect", "--session", "-d", "org.peerlet.Desktop",
                               "-o", "/org/peerlet/Desktop"},
                              &out))
        << shell.log();
    EXPECT_NE(out.find("interface org.peerlet.Desktop1"), std::string::npos) << out;
    // gdbus is no helper: the call is refused, whatever it asks.
    std::string answer;
    EXPECT_FALSE(
        shell.runTool({"sh", "-c",
                       "gdbus call --session -d org.peerlet.Desktop -o /org/peerlet/Desktop "
                       "-m org.peerlet.Desktop1.GetWindows 2>&1; exit 1"},
                      &answer));
    EXPECT_NE(answer.find("org.peerlet.Desktop1.Error.AccessDenied"), std::string::npos) << answer;
}

}  // namespace
}  // namespace trixie
