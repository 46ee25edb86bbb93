// SPDX-License-Identifier: Apache-2.0
// One peerlet for the whole test while the shell under it crashes and comes
// back, and while the extension is switched off and on: requests in between
// fail with the code of a session without the extension, and captures work
// again once it answers.
#include <gtest/gtest.h>

#include "tests/gnome/gnome_desktop.h"

namespace gnome_test {
namespace {

class GnomeFaults : public GnomeDesktop {
  protected:
    // peerlet as the test's own child: the host owns no window, so nothing
    // of it dies with the shell.
    void startPeerlet() {
        windows_.push_back(std::make_unique<test_support::PipedChild>(
            sessionProgram(peerlet_), test_support::StreamModes{}, shell_->clientEnvironment()));
        host_ = windows_.back().get();
    }
};

bool succeeded(const json& answer) {
    return answer["ok"] == true && answer["data"]["width"] == 1920;
}

bool refusedForTheExtension(const json& answer) {
    return answer["ok"] == false && answer["error"] == "permission_missing:screenRecording";
}

TEST_P(GnomeFaults, CapturesFailWhileTheExtensionIsGoneAndWorkOnceItIsBack) {
    startPeerlet();
    const std::string display = displayId();
    ASSERT_TRUE(succeeded(capture(display)));

    shell_->killShell();
    EXPECT_TRUE(refusedForTheExtension(capture(display)));
    ASSERT_TRUE(shell_->startShell()) << shell_->failure();
    EXPECT_TRUE(succeeded(captureUntil(display, succeeded)));

    ASSERT_TRUE(shell_->setEnabledExtensions({}));
    EXPECT_TRUE(refusedForTheExtension(captureUntil(display, refusedForTheExtension)));
    ASSERT_TRUE(shell_->setEnabledExtensions({PEERLET_GNOME_EXTENSION_UUID}));
    EXPECT_TRUE(succeeded(captureUntil(display, succeeded)));
}

INSTANTIATE_TEST_SUITE_P(Sessions, GnomeFaults, testing::Values(kGnome43Wayland, kGnome48Wayland),
                         kindName);

}  // namespace
}  // namespace gnome_test
