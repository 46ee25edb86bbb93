// SPDX-License-Identifier: Apache-2.0
// The GNOME Shell fixture on GNOME 48 in the Debian 13 root: it starts there
// and comes back after a crash, and the extension built inside the root
// loads, refuses a caller that is not a helper and gives the peerlet built
// there a capture of the shell's monitor.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/gnome/gnome_shell.h"
#include "tests/support/child_process.h"
#include "tests/support/decoded_jpeg.h"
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

// Answers of the peerlet built inside the root to `requests`, run there in
// the session; the lines it wrote.
std::vector<std::string> peerletAnswers(const GnomeShell& shell, const Root& root,
                                        const std::string& requests) {
    std::string out;
    shell.runTool({"sh", "-c", "printf '%s' " + quoted(requests) + " | " + quoted(root.peerlet())},
                  &out);
    return test_support::lines(out);
}

TEST_F(Gnome48Fixture, ThePeerletBuiltThereCapturesTheMonitorThroughTheExtension) {
    GnomeShellOptions options;
    options.chrootRoot = root_.dir;
    options.extensions = {root_.dir + root_.build + "/gnome-extension/module/peerlet@peerlet.org"};
    GnomeShell shell(options);
    ASSERT_TRUE(shell.running()) << shell.failure();

    const std::vector<std::string> first = peerletAnswers(
        shell, root_, "{\"id\":1,\"op\":\"version\"}\n{\"id\":2,\"op\":\"displays\"}\n");
    ASSERT_EQ(first.size(), 2u) << shell.log();
    EXPECT_EQ(nlohmann::json::parse(first[0])["data"]["backend"], "gnome") << first[0];
    const nlohmann::json displays = nlohmann::json::parse(first[1]);
    ASSERT_EQ(displays["ok"], true) << first[1];
    const std::string display = displays["data"]["displays"][0]["displayId"];

    const std::vector<std::string> second =
        peerletAnswers(shell, root_,
                       R"({"id":3,"op":"capture","displayId":")" + display +
                           R"(","maxWidth":1920,"maxHeight":1200,"quality":60})" + "\n");
    ASSERT_EQ(second.size(), 1u) << shell.log();
    const nlohmann::json answer = nlohmann::json::parse(second[0]);
    ASSERT_EQ(answer["ok"], true) << second[0].substr(0, 200);
    const test_support::Picture picture = test_support::decode(answer["data"]["jpeg"]);
    ASSERT_EQ(picture.width, 1920);
    ASSERT_EQ(picture.height, 1080);
    // The top bar, which the shell draws itself, runs across the top.
    for (int x : {300, 700, 1300, 1700}) {
        EXPECT_TRUE(test_support::looksLike(picture.at(x, 3), 0x000000)) << x;
    }
}

}  // namespace
}  // namespace trixie
