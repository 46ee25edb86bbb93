// SPDX-License-Identifier: Apache-2.0
// peerlet in a GNOME session whose shell runs without the peerlet
// extension: on Wayland no backend, captures refused with the code the docs
// explain; on X11 the X11 backend.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/gnome/gnome_desktop.h"
#include "tests/support/child_process.h"

namespace gnome_test {
namespace {

class GnomeWithoutExtension : public testing::TestWithParam<Session> {};

TEST_P(GnomeWithoutExtension, WaylandRefusesAndX11FallsBackToTheX11Backend) {
    GnomeShellOptions options;
    options.session = GetParam();
    GnomeShell shell(options);
    if (!shell.running()) {
        GTEST_SKIP() << "GNOME Shell cannot start here: " << shell.failure();
    }
    auto result = test_support::runChild(
        PEERLET_PROGRAM, "{\"id\":1,\"op\":\"version\"}\n{\"id\":2,\"op\":\"displays\"}\n",
        shell.environment());
    auto lines = test_support::lines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    const json version = json::parse(lines[0]);
    const json displays = json::parse(lines[1]);
    if (GetParam() == Session::Wayland) {
        EXPECT_EQ(version["data"]["backend"], "none");
        EXPECT_EQ(displays["error"], "permission_missing:screenRecording");
    } else {
        EXPECT_EQ(version["data"]["backend"], "x11");
        EXPECT_EQ(displays["ok"], true);
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, GnomeWithoutExtension,
                         testing::Values(Session::Wayland, Session::X11), sessionName);

}  // namespace
}  // namespace gnome_test
