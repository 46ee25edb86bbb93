// SPDX-License-Identifier: Apache-2.0
// Runs examples/host.py, the example host application, on a private X
// display with two monitors side by side and a terminal on the right one.
// The host is told where the terminal is in its image; it must turn that
// pixel into a pointer position (display origin and scale), click and type.
// The terminal's shell writes down the line it receives; the terminal stays
// open for the second capture.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/shell.h"
#include "tests/support/xvfb.h"

namespace {

using host_test::readFile;
using host_test::ScratchDirectory;
using host_test::shell;
using host_test::waitFor;

TEST(ExampleHost, ClicksWhereItsImageShowsTheTerminalAndTypesThere) {
    ScratchDirectory dir;
    test_support::XvfbOptions wide;
    wide.width = 2560;
    wide.height = 1440;
    test_support::Xvfb xvfb(wide);
    ASSERT_TRUE(xvfb.running());
    const std::vector<std::string> env{"DISPLAY=" + xvfb.display()};

    // Monitor "right" covers x 1280-2559: 1280 x 1440, so its image fits
    // 1920 x 1200 at 1066 x 1200.
    auto monitors = shell(
        "xrandr --setmonitor left 1280/338x1440/381+0+0 none && "
        "xrandr --setmonitor right 1280/338x1440/381+1280+0 none",
        env);
    ASSERT_EQ(monitors.exitStatus, 0) << monitors.err;

    // A terminal with its top-left corner at (1900, 900), about 500 x 300.
    const std::string ready = dir.path() + "/ready", typed = dir.path() + "/typed";
    auto terminal = shell(
        "xterm -hold -geometry 50x12+1900+900 -fa Monospace -fs 14 -title witness "
        "-e sh -c 'echo > " +
            ready + "; read line; printf %s \"$line\" > " + typed + ".part; mv " + typed +
            ".part " + typed + "' >/dev/null 2>&1 & echo $!",
        env);
    ASSERT_EQ(terminal.exitStatus, 0);
    const pid_t terminalPid = std::stoi(terminal.out);
    ASSERT_TRUE(waitFor([&] {
        return std::filesystem::exists(ready) &&
               shell("xwininfo -name witness", env).out.find("IsViewable") != std::string::npos;
    })) << "the terminal did not come up";

    // Pixel (566, 800) of the image of "right" is the point
    // (1280 + 566.5 * 1280 / 1066, 800.5 * 1440 / 1200) = (1960, 961), inside
    // the terminal. Read as points, or from the screen's origin, it misses.
    auto host = shell("exec " HOST_PYTHON3 " " EXAMPLE_HOST " --peerlet " PEERLET_PROGRAM
                      " --pokelet " POKELET_PROGRAM
                      " --display right --click 566,800 "
                      "--text 'typed by the example host\n' --out " +
                          dir.path() + "/images",
                      env);
    EXPECT_EQ(host.exitStatus, 0) << host.out << host.err;
    EXPECT_EQ(host.err, "");
    EXPECT_NE(host.out.find("peerlet " PROJECT_VERSION_TEXT ", protocol revision 1, backend x11"),
              std::string::npos)
        << host.out;
    EXPECT_NE(host.out.find("image pixel (566, 800) is pointer position (1960,961)"),
              std::string::npos)
        << host.out;
    for (const char* image : {"/images/before.jpg", "/images/after.jpg"}) {
        EXPECT_EQ(readFile(dir.path() + image).substr(0, 3), "\xff\xd8\xff") << image;
    }
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(typed); }));
    EXPECT_EQ(readFile(typed), "typed by the example host");
    kill(terminalPid, SIGTERM);
}

}  // namespace
