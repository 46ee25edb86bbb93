// SPDX-License-Identifier: Apache-2.0
// A hidden application that has no window when a capture looks at the
// system, and opens one while the screenshot is taken, then closes it again
// before the check after it: nothing looked at its process, yet its window
// must not show. Captured again and again, with and without a compositing
// manager; pixels are checked in the decoded JPEG.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/x11/peerlet_composited_fixture.h"

#ifndef X11_BLINKING_PROBE_PATH
#error "X11_BLINKING_PROBE_PATH must name the blinking probe program"
#endif

namespace composited_test {
namespace {

// Read from the screen, a capture is over so fast that the window rarely
// falls between its looks: the plain case takes more captures.
constexpr int kPlainCaptures = 400;
constexpr int kComposedCaptures = 200;

// Processes of the hidden application (by its class) that keep opening
// and closing green windows over most of the screen, each on its own beat.
constexpr int kBlinkers = 4;

std::unique_ptr<Background> blinkingHiddenWindow(const std::string& display, int beat) {
    WindowDesign design{.x = 50,
                        .y = 50,
                        .width = kWidth - 100,
                        .height = kHeight - 100,
                        .color = kGreen,
                        .wmClass = "Quorvane"};
    std::vector<std::string> argv = x11_test::probeArguments(design);
    argv.insert(argv.begin(), {X11_BLINKING_PROBE_PATH, "display=" + display});
    argv.insert(argv.end(), {"shown=0", "gone=" + std::to_string(1 + beat)});
    return std::make_unique<Background>(argv, display);
}

std::vector<std::unique_ptr<Background>> blinkingHiddenWindows(const std::string& display) {
    std::vector<std::unique_ptr<Background>> blinking;
    for (int beat = 0; beat < kBlinkers; ++beat) {
        blinking.push_back(blinkingHiddenWindow(display, beat));
    }
    return blinking;
}

struct Tally {
    int answered = 0;  // ok
    int refused = 0;
    int leaked = 0;        // answered captures that show the hidden window
    int leakedPixels = 0;  // in all of them
};

// `captures` captures, each answered with an image that shows no hidden
// pixel or refused.
template <typename CaptureFn>
Tally captureWhileItBlinks(int captures, CaptureFn capture) {
    Tally tally;
    for (int i = 0; i < captures; ++i) {
        json response = capture();
        if (response["ok"] != true) {
            // Refused: the look after it saw the hidden process, or the
            // window went while the server was read.
            EXPECT_TRUE(response["error"] == "sensitive_window" ||
                        response["error"] == "capture_failed")
                << response.dump().substr(0, 200);
            ++tally.refused;
            continue;
        }
        ++tally.answered;
        const int hidden = hiddenPixels(decode(response["data"]["jpeg"]));
        if (hidden > 0) {
            ++tally.leaked;
            tally.leakedPixels += hidden;
        }
    }
    return tally;
}

void expectNoneLeaked(const Tally& tally, int captures) {
    EXPECT_EQ(tally.leaked, 0) << tally.leaked << " of " << tally.answered
                               << " answered captures showed " << tally.leakedPixels
                               << " hidden pixels (" << tally.refused << " refused)";
    // Refusing every capture would keep the window out too, and tell nothing.
    EXPECT_GT(tally.answered, captures / 10) << tally.refused << " refused";
}

TEST(PeerletAppearingOwnerTest, AWindowOpenedDuringTheCaptureByAnUnseenProcessIsNotShown) {
    test_support::Xvfb xvfb(smallScreen());
    ASSERT_TRUE(xvfb.running());
    ProbeProcess desktop(xvfb.display(),
                         WindowDesign{.width = kWidth, .height = kHeight, .color = kGrey});
    ASSERT_NE(desktop.window(), 0u);
    test_support::PipedChild peerlet(PEERLET_PROGRAM, test_support::StreamModes{},
                                     {"DISPLAY=" + xvfb.display()});
    auto blinking = blinkingHiddenWindows(xvfb.display());
    const Tally tally = captureWhileItBlinks(kPlainCaptures, [&] {
        json request = {{"id", 7},          {"op", "capture"},   {"displayId", kScreenDisplayId},
                        {"maxWidth", 1920}, {"maxHeight", 1200}, {"quality", 70}};
        peerlet.write(request.dump() + "\n");
        std::string line = peerlet.readLines(1, 60s);
        return line.empty() ? json::object() : json::parse(line);
    });
    expectNoneLeaked(tally, kPlainCaptures);
    blinking.clear();
    test_support::Ending ending = peerlet.finish(60s);
    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_EQ(ending.err, "");
}

TEST_P(ComposedCaptureTest, AWindowOpenedDuringTheCaptureByAnUnseenProcessIsNotComposed) {
    auto blinking = blinkingHiddenWindows(xvfb->display());
    expectNoneLeaked(captureWhileItBlinks(kComposedCaptures, [&] { return capture(); }),
                     kComposedCaptures);
}

}  // namespace
}  // namespace composited_test
