// SPDX-License-Identifier: Apache-2.0
// "displays" on a private Xvfb: the RandR monitors with their frames, the
// ids "capture" takes, and the primary one, as xrandr changes them.
#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include <nlohmann/json.hpp>

#include "tests/support/shell.h"
#include "tests/support/xvfb.h"

namespace {

using host_test::fnv1a;
using host_test::shell;
using nlohmann::json;

test_support::XvfbOptions screenOf1600By1000() {
    test_support::XvfbOptions options;
    options.width = 1600;
    options.height = 1000;
    return options;
}

class DisplaysOnX11 : public ::testing::Test {
  protected:
    test_support::Xvfb xvfb{screenOf1600By1000()};
    std::vector<std::string> env{"DISPLAY=" + xvfb.display()};

    std::vector<json> peerlet(const std::string& input) {
        return host_test::answersOf(PEERLET_PROGRAM, input, env);
    }

    json displays() {
        auto answers = peerlet("{\"id\":1,\"op\":\"displays\"}\n");
        EXPECT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers.at(0)["ok"], true) << answers.at(0);
        return answers.at(0)["data"]["displays"];
    }

    void xrandr(const std::string& arguments) {
        auto r = shell("xrandr " + arguments, env);
        ASSERT_EQ(r.exitStatus, 0) << arguments << ": " << r.err;
    }
};

json display(const std::string& name, int x, int y, int width, int height, bool primary) {
    return {{"displayId", std::to_string(fnv1a(name))},
            {"name", name},
            {"x", x},
            {"y", y},
            {"width", width},
            {"height", height},
            {"scaleFactor", 1},
            {"primary", primary}};
}

TEST_F(DisplaysOnX11, ListsMonitorsWithFramesAndOnePrimary) {
    ASSERT_TRUE(xvfb.running());
    // Xvfb's one output, which it does not mark primary: the first counts.
    EXPECT_EQ(displays(), json::array({display("screen", 0, 0, 1600, 1000, true)}));

    // Monitors made by hand have no output; one has a space in its name.
    xrandr("--setmonitor right 800/211x1000/265+800+0 none");
    xrandr("--setmonitor 'top left' 800/211x500/132+0+0 none");
    json listed = displays();
    ASSERT_EQ(listed.size(), 3u) << listed;
    int primaries = 0;
    for (const auto& d : listed) {
        primaries += d["primary"] == true ? 1 : 0;
    }
    EXPECT_EQ(primaries, 1) << listed;
    EXPECT_EQ(listed[0]["primary"], true) << listed;

    xrandr("--output screen --primary");
    listed = displays();
    std::map<std::string, json> byName;
    for (const auto& d : listed) {
        byName[d["name"]] = d;
    }
    EXPECT_EQ(byName["screen"], display("screen", 0, 0, 1600, 1000, true));
    EXPECT_EQ(byName["right"], display("right", 800, 0, 800, 1000, false));
    EXPECT_EQ(byName["top left"], display("top left", 0, 0, 800, 500, false));

    // Each id is one that "capture" takes: the image is that monitor. A
    // capture needs some application on the display.
    auto clock = shell("xclock -geometry 100x100+10+10 >/dev/null 2>&1 & echo $!", env);
    const pid_t clockPid = std::stoi(clock.out);
    ASSERT_TRUE(host_test::waitFor([&] {
        return shell("xwininfo -name xclock", env).out.find("IsViewable") != std::string::npos;
    }));
    auto shots = peerlet("{\"id\":2,\"op\":\"capture\",\"displayId\":\"" +
                         byName["right"]["displayId"].get<std::string>() +
                         "\",\"maxWidth\":1920,\"maxHeight\":1200,\"quality\":50}\n"
                         "{\"id\":3,\"op\":\"capture\",\"displayId\":\"" +
                         byName["top left"]["displayId"].get<std::string>() +
                         "\",\"maxWidth\":1920,\"maxHeight\":1200,\"quality\":50}\n");
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0]["data"]["width"], 800) << shots[0].dump().substr(0, 200);
    EXPECT_EQ(shots[0]["data"]["height"], 1000);
    EXPECT_EQ(shots[1]["data"]["width"], 800) << shots[1].dump().substr(0, 200);
    EXPECT_EQ(shots[1]["data"]["height"], 500);
    kill(clockPid, SIGTERM);
}

}  // namespace
