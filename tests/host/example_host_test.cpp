// SPDX-License-Identifier: Apache-2.0
// Runs the example host applications, examples/host.py and examples/host.mjs,
// on a private X display with two monitors side by side and a terminal on
// the right one. Each host is told where the terminal is in its image; it
// must turn that pixel into a pointer position (display origin and scale),
// click and type, and take its second image once the terminal shows the
// text. The terminal's shell writes down the line it receives; the terminal
// stays open for the second capture.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "common/base64.h"
#include "tests/host/example_hosts.h"
#include "tests/support/decoded_jpeg.h"
#include "tests/support/shell.h"
#include "tests/support/xvfb.h"

namespace {

using host_test::readFile;
using host_test::ScratchDirectory;
using host_test::shell;
using host_test::waitFor;

using host_test::ExampleHost;

const ExampleHost kHosts[] = {host_test::kPythonHost, host_test::kNodeHost};

// The picture in a JPEG file.
test_support::Picture pictureIn(const std::string& path) {
    const std::string bytes = readFile(path);
    return test_support::decode(
        common::base64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Dark pixels (black text on xterm's white) in a box of an image.
int darkPixels(const test_support::Picture& picture, int x0, int y0, int x1, int y1) {
    int dark = 0;
    for (int y = y0; y < y1 && y < picture.height; ++y) {
        for (int x = x0; x < x1 && x < picture.width; ++x) {
            const std::uint32_t c = picture.at(x, y);
            if (((c >> 16) & 0xff) + ((c >> 8) & 0xff) + (c & 0xff) < 3 * 96) {
                ++dark;
            }
        }
    }
    return dark;
}

class ExampleHostTest : public testing::TestWithParam<ExampleHost> {};

TEST_P(ExampleHostTest, ClicksWhereItsImageShowsTheTerminalAndTypesThere) {
    const std::string interpreter = host_test::interpreterOf(GetParam());
    if (interpreter.empty()) {
        GTEST_SKIP() << GetParam().name << " is not installed (not on PATH): " << GetParam().script
                     << " is not run";
    }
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
    auto host = shell("exec " + interpreter + " " + GetParam().script +
                          " --peerlet " PEERLET_PROGRAM " --pokelet " POKELET_PROGRAM
                          " --display right --click 566,800 "
                          "--text 'typed by the example host\n' --out " +
                          dir.path() + "/images",
                      env);
    EXPECT_EQ(host.exitStatus, 0) << host.out << host.err;
    EXPECT_EQ(host.err, "");
    EXPECT_NE(host.out.find("peerlet " PROJECT_VERSION_TEXT ", protocol revision 2, backend x11"),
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

    // The second image shows the whole line: the terminal's first row (from
    // its third character, past the cursor) has text in each fifth of it,
    // and had none in the first image. In the image, the terminal's inside
    // begins at about (517, 751), and a character is about 10 pixels wide.
    const auto before = pictureIn(dir.path() + "/images/before.jpg");
    const auto after = pictureIn(dir.path() + "/images/after.jpg");
    ASSERT_EQ(after.width, 1066);
    for (int fifth = 0; fifth < 5; ++fifth) {
        SCOPED_TRACE("fifth " + std::to_string(fifth));
        const int x0 = 540 + fifth * 46, x1 = x0 + 46;
        EXPECT_EQ(darkPixels(before, x0, 754, x1, 768), 0);
        EXPECT_GT(darkPixels(after, x0, 754, x1, 768), 20);
    }
    kill(terminalPid, SIGTERM);
}

std::string hostName(const testing::TestParamInfo<ExampleHost>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Hosts, ExampleHostTest, testing::ValuesIn(kHosts), hostName);

}  // namespace
