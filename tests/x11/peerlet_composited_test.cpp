// SPDX-License-Identifier: Apache-2.0
// The built peerlet under each compositing manager: what a still scene shows
// where hidden windows are left out, and the root background.
#include "tests/x11/peerlet_composited_fixture.h"

namespace composited_test {

// Builds small desktop scenes of hidden and visible windows, captures each one, and compares
// chosen pixels with the colours a viewer should see. In the first test a table drives one loop:
// create the windows from the bottom up, capture, check, then remove them before the next scene.
// The second test keeps one hidden window throughout and changes the root background between
// captures, so its steps depend on their order. Both tests run once for each compositor in the
// list.
struct Placed {
    bool hidden;  // made by this process, else by a probe process
    WindowDesign design;
};

struct SceneCase {
    const char* name;
    std::vector<Placed> windows;  // bottom-most first
    std::vector<Sample> samples;
};

TEST_P(ComposedCaptureTest, HiddenWindowsAreLeftOutAndWhatIsBeneathShows) {
    // This spans (100,100) to (400,300) and the other design (200,150) to (500,350). So (250,200)
    // lies in both, (150,130) only in the lower, (450,300) only in the upper, and (600,500) in
    // neither.
    const WindowDesign below{.x = 100, .y = 100, .width = 300, .height = 200};
    const WindowDesign above{.x = 200, .y = 150, .width = 300, .height = 200};
    // The design is taken by value, so a change made for one case leaves the shared designs as
    // they were for the next.
    auto with = [](WindowDesign d, auto change) {
        change(d);
        return d;
    };
    auto hiddenAt = [&](const WindowDesign& d) {
        // No visible window in the table is green, so green in a capture can only come from a
        // hidden one.
        return Placed{true, with(d, [](WindowDesign& w) { w.color = kGreen; })};
    };
    // Mixed with the desktop's grey and not with green, even at (250,200) where a hidden window
    // lies directly beneath.
    const std::uint32_t halfRed = blend(kRed, 0.5, kGrey);
    // An alpha of 128 out of 255 is about 0.502, slightly more than the half used for red.
    const std::uint32_t halfBlue = blend(kBlue, 128.0 / 255, kGrey);
    const std::vector<SceneCase> cases = {
        {"a translucent window over a hidden one",
         {hiddenAt(below),
          {false, with(above,
                       [](WindowDesign& w) {
                           w.color = kRed;
                           w.opacity = kHalf;
                       })}},
         {{250, 200, halfRed}, {450, 300, halfRed}, {150, 130, kGrey}, {600, 500, kGrey}}},
        {"an ARGB window with alpha over a hidden one",
         {hiddenAt(below),
          {false, with(above,
                       [](WindowDesign& w) {
                           w.color = kBlue;
                           w.alpha = 128;
                       })}},
         {{250, 200, halfBlue}, {450, 300, halfBlue}, {150, 130, kGrey}}},
        {"a hidden window over an ordinary one",
         {{false, with(below, [](WindowDesign& w) { w.color = kRed; })}, hiddenAt(above)},
         {{250, 200, kRed}, {150, 130, kRed}, {450, 300, kGrey}, {600, 500, kGrey}}},
        {"a hidden menu over an ordinary window",
         {{false, with(below, [](WindowDesign& w) { w.color = kRed; })},
          hiddenAt(with(above, [](WindowDesign& w) { w.overrideRedirect = true; }))},
         {{250, 200, kRed}, {450, 300, kGrey}}},
        {"a menu over a hidden window",
         {hiddenAt(below),
          {false, with(above,
                       [](WindowDesign& w) {
                           w.color = kBlue;
                           w.overrideRedirect = true;
                       })}},
         {{250, 200, kBlue}, {450, 300, kBlue}, {150, 130, kGrey}}},
        {"a round window over a hidden one: only its disc is drawn",
         {hiddenAt({.x = 100, .y = 100, .width = 300, .height = 300}),
          {false,
           {.x = 100, .y = 100, .width = 300, .height = 300, .color = kRed, .roundShape = true}}},
         {{250, 250, kRed}, {108, 108, kGrey}, {392, 392, kGrey}}},
        {"a hidden window alone: neither it nor its shadow",
         {hiddenAt(below)},
         {{250, 200, kGrey}, {95, 95, kGrey}, {250, 310, kGrey}, {410, 200, kGrey}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<ProbeProcess>> probes;
        std::vector<std::uint32_t> own;
        for (const auto& w : c.windows) {
            if (w.hidden) {
                // These windows outlive the scene unless destroyed, so their ids are kept for the
                // end of the loop.
                own.push_back(client->create(w.design));
            } else {
                probes.push_back(std::make_unique<ProbeProcess>(xvfb->display(), w.design));
                ASSERT_NE(probes.back()->window(), 0u);
            }
        }
        Picture picture = capturedPicture();
        // Sample points are screen coordinates, which fit the picture only if it was not scaled.
        ASSERT_EQ(picture.width, kWidth);
        EXPECT_EQ(hiddenPixels(picture), 0);
        for (const auto& s : c.samples) {
            EXPECT_TRUE(looksLike(picture.at(s.x, s.y), s.color)) << "at " << s.x << "," << s.y;
        }
        for (auto w : own) {
            client->destroy(w);
        }
    }
}

TEST_P(ComposedCaptureTest, TheRootBackgroundShowsWhereNoWindowIsUnlessAHiddenProcessMadeIt) {
    // With the desktop's window gone, the root itself shows wherever no other window is.
    client->destroy(desktop->window());
    std::uint32_t hidden =
        client->create({.x = 100, .y = 100, .width = 300, .height = 200, .color = kGreen});
    // No background pixmap named: black.
    Picture picture = capturedPicture();
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_TRUE(looksLike(picture.at(600, 400), kBlack));
    // This point is inside the hidden window, the one above outside it; both must show the same
    // root.
    EXPECT_TRUE(looksLike(picture.at(250, 200), kBlack));

    // A desktop setter's pixmap, tiled as the server tiles a background.
    ASSERT_TRUE(x11_test::setRootBackgroundAndQuit(xvfb->display(), kYellow));
    picture = capturedPicture();
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_TRUE(looksLike(picture.at(600, 400), kYellow));
    EXPECT_TRUE(looksLike(picture.at(250, 200), kYellow));  // beneath the hidden window
    EXPECT_EQ(hiddenPixels(picture), 0);

    // One that a hidden process made is not drawn, also through a
    // translucent window over it.
    x11_test::setRootBackground(*watcher, kGreen);
    // Covers (500,300) to (700,500), so (600,400) is seen through it while (50,50) is bare root.
    ProbeProcess veil(
        xvfb->display(),
        {.x = 500, .y = 300, .width = 200, .height = 200, .color = kRed, .opacity = kHalf});
    ASSERT_NE(veil.window(), 0u);
    picture = capturedPicture();
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_EQ(hiddenPixels(picture), 0);
    EXPECT_TRUE(looksLike(picture.at(50, 50), kBlack)) << std::hex << picture.at(50, 50);
    // A green background drawn by mistake would be mixed with red here, so the exact blend over
    // black is checked as well.
    EXPECT_TRUE(looksLike(picture.at(600, 400), blend(kRed, 0.5, kBlack)))
        << std::hex << picture.at(600, 400);
    client->destroy(hidden);
}

INSTANTIATE_TEST_SUITE_P(Compositors, ComposedCaptureTest, ::testing::ValuesIn(kCompositors),
                         [](const ::testing::TestParamInfo<Compositor>& param) {
                             // GoogleTest appends this to the test names, so each must be unique
                             // and hold only letters, digits or underscores.
                             return std::string(param.param.name);
                         });

}  // namespace composited_test
