// SPDX-License-Identifier: Apache-2.0
// An X server that wants a cookie, and helpers that bring none: the server
// refuses them, libxcb says so on standard error, and that must not reach
// the host, which reads nothing there.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/shell.h"
#include "tests/support/xvfb.h"

namespace {

using host_test::ScratchDirectory;
using host_test::shell;
using nlohmann::json;

// A plain client is refused first, then both helpers run in the same environment. Their empty
// standard error therefore means the refusal text was held back, not that none arose.
TEST(QuietStderr, RefusedAuthorisationLeavesStandardErrorEmpty) {
    ScratchDirectory dir;
    const std::string cookies = dir.path() + "/server-cookies";
    // The cookie has to be in the file before Xvfb starts, because the server is given this path
    // with -auth.
    auto made = shell("xauth -q -f '" + cookies +
                      "' add :0 MIT-MAGIC-COOKIE-1 0123456789abcdef0123456789abcdef");
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    test_support::Xvfb xvfb({.extraArguments = {"-auth", cookies}});
    ASSERT_TRUE(xvfb.running());
    // XAUTHORITY names a file that is never made in the scratch directory, so no client falls back
    // to the user's own cookie file.
    const std::vector<std::string> env{"DISPLAY=" + xvfb.display(),
                                       "XAUTHORITY=" + dir.path() + "/no-such-file"};

    // An ordinary X client shows what the refusal prints.
    auto control = shell("xdpyinfo", env);
    // These two checks are the precondition for the rest: if the server let the client in, or
    // refused it silently, the empty standard error expected below would prove nothing.
    ASSERT_NE(control.exitStatus, 0);
    ASSERT_NE(control.err.find("Authorization required"), std::string::npos) << control.err;

    auto peerlet = test_support::runChild(PEERLET_PROGRAM,
                                          "{\"id\":1,\"op\":\"capture\",\"displayId\":\"1\","
                                          "\"maxWidth\":100,\"maxHeight\":100,\"quality\":50}\n"
                                          "{\"id\":2,\"op\":\"displays\"}\n",
                                          env);
    EXPECT_EQ(peerlet.exitStatus, 0);
    EXPECT_EQ(peerlet.err, "");
    // The output is compared as text, so the key order, the answer order and the line ends count
    // too.
    EXPECT_EQ(peerlet.out,
              "{\"error\":\"permission_missing:screenRecording\",\"id\":1,\"ok\":false}\n"
              "{\"error\":\"permission_missing:screenRecording\",\"id\":2,\"ok\":false}\n");

    auto pokelet = test_support::runChild(POKELET_PROGRAM,
                                          "{\"id\":1,\"op\":\"click\",\"x\":10,\"y\":10}\n"
                                          "{\"id\":2,\"op\":\"type\",\"text\":\"a\"}\n"
                                          "{\"id\":3,\"op\":\"permissions\"}\n"
                                          "{\"id\":4,\"op\":\"display_is_asleep\"}\n",
                                          env);
    EXPECT_EQ(pokelet.exitStatus, 0);
    EXPECT_EQ(pokelet.err, "");
    auto answers = test_support::lines(pokelet.out);
    // Checked before indexing; answers come in request order, so answers[2] belongs to id 3.
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(json::parse(answers[0])["error"], "permission_missing:accessibility");
    EXPECT_EQ(json::parse(answers[2])["data"]["screenRecording"], false);
}

}  // namespace
