// SPDX-License-Identifier: Apache-2.0
// Reductions of an image for the byte budget: their sizes and their pixels.
#include "peerlet/encode/scaling.h"

#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_capture_platform.h"

namespace peerlet {
namespace {

using test_support::makeImage;
using test_support::solidImage;

TEST(ScalingTest, ReducedLengthIsThreeQuartersRoundedDownButAtLeastOne) {
    const std::vector<std::pair<int, int>> cases{
        {1, 1}, {2, 1}, {3, 2}, {4, 3}, {1920, 1440}, {1080, 810}, {607, 455}, {255, 191},
    };
    for (const auto& [length, expected] : cases) {
        EXPECT_EQ(reducedLength(length), expected) << length;
    }
}

TEST(ScalingTest, ReductionIsThreeQuartersOfEachSideAndKeepsTheContent) {
    // The scaler's fixed-point weights may lose a level or two of brightness.
    constexpr int kTolerance = 3;
    const std::vector<std::tuple<int, int, int, int>> sizes{
        {1, 1, 1, 1},
        {2, 3, 1, 2},
        {64, 48, 48, 36},
        {1920, 1080, 1440, 810},
    };
    for (const auto& [w, h, reducedW, reducedH] : sizes) {
        const Image smaller = reduced(solidImage(w, h, 0x336699));
        EXPECT_EQ(smaller.width, reducedW);
        EXPECT_EQ(smaller.height, reducedH);
        ASSERT_GE(smaller.stride, smaller.width * 4);
        ASSERT_GE(smaller.pixels.size(),
                  static_cast<std::size_t>(smaller.stride) * static_cast<std::size_t>(reducedH));
        const std::uint8_t* last =
            &smaller.pixels[static_cast<std::size_t>(reducedH - 1) * smaller.stride +
                            4 * static_cast<std::size_t>(reducedW - 1)];
        EXPECT_NEAR(last[0], 0x99, kTolerance) << w << "x" << h;
        EXPECT_NEAR(last[1], 0x66, kTolerance) << w << "x" << h;
        EXPECT_NEAR(last[2], 0x33, kTolerance) << w << "x" << h;
    }
    // A padded source is read row by row at its stride.
    const Image halves = makeImage(
        40, 8, [](int x, int) { return x < 20 ? 0xff0000u : 0x0000ffu; }, 20);
    const Image smaller = reduced(halves);
    ASSERT_EQ(smaller.width, 30);
    ASSERT_EQ(smaller.height, 6);
    for (int y = 0; y < smaller.height; ++y) {
        const std::uint8_t* row = &smaller.pixels[static_cast<std::size_t>(y) * smaller.stride];
        EXPECT_NEAR(row[2], 0xff, kTolerance) << y;  // red at the left
        EXPECT_NEAR(row[0], 0x00, kTolerance) << y;
        EXPECT_NEAR(row[4 * 29 + 0], 0xff, kTolerance) << y;  // blue at the right
        EXPECT_NEAR(row[4 * 29 + 2], 0x00, kTolerance) << y;
    }
}

}  // namespace
}  // namespace peerlet
