// SPDX-License-Identifier: Apache-2.0
// A hidden window embedded in another process's window (an XEmbed icon,
// `xterm -into`) under a compositing manager: it is black inside its
// container before a translucent window above is blended over it, and its
// place in the container stays black after it went until the container
// draws there. Pixels are checked in the decoded JPEG.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/x11/peerlet_composited_fixture.h"

namespace composited_test {
namespace {

TEST_P(ComposedCaptureTest, AnEmbeddedHiddenWindowIsBlackBeneathWhatIsBlendedOverIt) {
    struct Case {
        const char* name;
        WindowDesign above;
        std::uint32_t overHidden;  // what the blend shows where the hidden window is
    };
    const WindowDesign cover{.x = 120, .y = 120, .width = 250, .height = 250};
    auto with = [](WindowDesign d, auto change) {
        change(d);
        return d;
    };
    const Case cases[] = {
        {"a window with half opacity",
         with(cover,
              [](WindowDesign& w) {
                  w.color = kWhite;
                  w.opacity = kHalf;
              }),
         blend(kWhite, 0.5, kBlack)},
        {"an ARGB window with alpha",
         with(cover,
              [](WindowDesign& w) {
                  w.color = kWhite;
                  w.alpha = 128;
              }),
         blend(kWhite, 128.0 / 255, kBlack)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeProcess container(xvfb->display(),
                               {.x = 100, .y = 100, .width = 300, .height = 300, .color = kRed});
        ASSERT_NE(container.window(), 0u);
        const std::uint32_t hidden = client->create({.width = 100, .height = 100, .color = kGreen});
        client->embed(container.window(), hidden, 50, 50);
        ProbeProcess above(xvfb->display(), c.above);
        ASSERT_NE(above.window(), 0u);
        Picture picture = capturedPicture();
        ASSERT_EQ(picture.width, kWidth);
        EXPECT_EQ(hiddenPixels(picture), 0);
        EXPECT_TRUE(looksLike(picture.at(200, 200), c.overHidden));
        EXPECT_TRUE(looksLike(picture.at(110, 110), kRed));
        client->destroy(hidden);
    }
}

// The holding window keeps the hidden window's pixels in its own pixmap
// after the hidden one went, as long as it does not draw there (one
// without a background, a busy application): they stay black until it
// does.
TEST_P(ComposedCaptureTest, WhereAnEmbeddedHiddenWindowWasStaysBlackUntilItsHolderDraws) {
    ProbeProcess container(
        xvfb->display(),
        {.x = 100, .y = 100, .width = 300, .height = 300, .color = kRed, .backgroundNone = true});
    ASSERT_NE(container.window(), 0u);
    const std::uint32_t hidden = client->create({.width = 100, .height = 100, .color = kGreen});
    client->embed(container.window(), hidden, 50, 50);
    Picture seen = capturedPicture();
    ASSERT_EQ(seen.width, kWidth);
    EXPECT_TRUE(looksLike(seen.at(200, 200), kBlack));

    client->destroy(hidden);
    Picture left = capturedPicture();
    ASSERT_EQ(left.width, kWidth);
    EXPECT_EQ(hiddenPixels(left), 0);
    EXPECT_TRUE(looksLike(left.at(200, 200), kBlack));

    client->fill(container.window(), kBlue);
    Picture drawn = capturedPicture();
    ASSERT_EQ(drawn.width, kWidth);
    EXPECT_TRUE(looksLike(drawn.at(200, 200), kBlue));
}

}  // namespace
}  // namespace composited_test
