// SPDX-License-Identifier: Apache-2.0
// GNOME Shell 48 runs headless inside the Debian 13 root, reachable from the
// host through the shared runtime directory, and the helpers built inside
// the root run there.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/trixie/root_session.h"
#include "tests/trixie/trixie_root.h"

namespace trixie {
namespace {

std::string shellScript() {
    return privateBuses() + R"(
pipewire >pipewire.log 2>&1 &
wireplumber >wireplumber.log 2>&1 &
exec gnome-shell --headless --wayland --no-x11 --wayland-display wl-trixie \
  --virtual-monitor 1920x1080 >shell.log 2>&1
)";
}

class Gnome48 : public testing::Test {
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

TEST_F(Gnome48, ShellStartsHeadlessAndAnswersTheHostOnItsBus) {
    // A start that hangs is stopped and tried again, as on the host's GNOME.
    std::string failedStarts;
    for (int attempt = 0; attempt < 3; ++attempt) {
        RootSession session(root_, shellScript());
        if (!session.waitForText("shell.log", "GNOME Shell started", std::chrono::seconds(60))) {
            failedStarts +=
                "attempt " + std::to_string(attempt) + ", shell log:\n" + session.file("shell.log");
            continue;
        }
        struct stat socket {};
        ASSERT_EQ(stat((session.runtimeDir() + "/wl-trixie").c_str(), &socket), 0);
        EXPECT_TRUE(S_ISSOCK(socket.st_mode));
        const test_support::ChildResult version = session.hostShell(
            "gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell "
            "-m org.freedesktop.DBus.Properties.Get org.gnome.Shell ShellVersion");
        EXPECT_EQ(version.exitStatus, 0) << version.err;
        EXPECT_NE(version.out.find("'48."), std::string::npos) << version.out;
        return;
    }
    FAIL() << failedStarts;
}

// The helpers built inside the root answer there, linked against Debian 13's
// libraries (ICU 76), not the host's.
TEST_F(Gnome48, HelpersBuiltInsideTheRootAnswerVersion) {
    const struct {
        std::string program;
        const char* name;
    } helpers[] = {{root_.peerlet(), "peerlet"}, {root_.pokelet(), "pokelet"}};
    for (const auto& [helper, name] : helpers) {
        SCOPED_TRACE(helper);
        const test_support::ChildResult answer =
            shellInRoot(root_, {}, "exec " + quoted(helper), "{\"id\":1,\"op\":\"version\"}\n");
        ASSERT_EQ(answer.exitStatus, 0) << answer.err;
        const nlohmann::json reply = nlohmann::json::parse(answer.out);
        EXPECT_EQ(reply["id"], 1);
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        EXPECT_EQ(reply["data"]["program"], name) << reply.dump();
        EXPECT_EQ(reply["data"]["version"], PROJECT_VERSION) << reply.dump();

        const test_support::ChildResult libraries = shellInRoot(root_, {}, "ldd " + quoted(helper));
        EXPECT_NE(libraries.out.find("libicuuc.so.76"), std::string::npos) << libraries.out;
    }
}

}  // namespace
}  // namespace trixie
