// SPDX-License-Identifier: Apache-2.0
// KWin 6.3 runs headless inside the Debian 13 root, reachable from the host
// through the shared runtime directory; with the vgem stand-in preloaded it
// composites with OpenGL on llvmpipe and offers ScreenShot2.
#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "tests/trixie/root_session.h"
#include "tests/trixie/trixie_root.h"

namespace trixie {
namespace {

// KWin exits at once when both KDE_SESSION_VERSION and KDE_FULL_SESSION are
// set: neither is. `preload` goes to kwin_wayland alone.
std::string kwinScript(const std::string& preload) {
    return privateBuses() + R"(
unset KDE_SESSION_VERSION KDE_FULL_SESSION
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE QT_FORCE_STDERR_LOGGING=1
export QT_LOGGING_RULES='kwin_core.debug=true'
exec env LD_PRELOAD=)" +
           quoted(preload) +
           R"( kwin_wayland --virtual --width 1920 --height 1080 --socket wl-trixie \
  --no-lockscreen --no-global-shortcuts >kwin.log 2>&1
)";
}

class Kwin6 : public testing::Test {
  protected:
    void SetUp() override {
        RootOrSkip made = readyRoot();
        if (!made.root) {
            GTEST_SKIP() << made.skipReason;
        }
        root_ = *made.root;
    }

    // Ready as a client finds it: the Wayland socket there and org.kde.KWin
    // owned on the session bus, seen from the host.
    static bool ready(RootSession& session) {
        const std::string socket = session.runtimeDir() + "/wl-trixie";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (session.running() && std::chrono::steady_clock::now() < end) {
            struct stat st {};
            if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
                session.hostShell(
                           "gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus "
                           "-m org.freedesktop.DBus.NameHasOwner org.kde.KWin")
                        .out.find("true") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    Root root_;
};

TEST_F(Kwin6, StartsHeadlessAndOwnsItsNameOnTheSessionBus) {
    const test_support::ChildResult version = shellInRoot(root_, {}, "kwin_wayland --version");
    EXPECT_NE(version.out.find("kwin 6.3"), std::string::npos) << version.out << version.err;

    RootSession session(root_, kwinScript(""));
    ASSERT_TRUE(ready(session)) << session.file("kwin.log");
}

TEST_F(Kwin6, ComposesWithOpenGLAndOffersScreenShot2OnTheVgemStandIn) {
    RootSession session(root_, kwinScript(root_.vgemStandIn()));
    ASSERT_TRUE(ready(session)) << session.file("kwin.log");
    EXPECT_TRUE(session.waitForText("kwin.log",
                                    "OpenGL compositing has been successfully initialized",
                                    std::chrono::seconds(30)))
        << session.file("kwin.log");
    const test_support::ChildResult screenshot = session.hostShell(
        "gdbus introspect --session -d org.kde.KWin -o /org/kde/KWin/ScreenShot2");
    EXPECT_NE(screenshot.out.find("interface org.kde.KWin.ScreenShot2"), std::string::npos)
        << screenshot.out << screenshot.err << session.file("kwin.log");
}

}  // namespace
}  // namespace trixie
