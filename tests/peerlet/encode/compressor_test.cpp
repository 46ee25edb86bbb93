// SPDX-License-Identifier: Apache-2.0
// A whole image in one JPEG: its colours, its quality, and the images that
// must be refused rather than read.
#include "peerlet/encode/compressor.h"

#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "peerlet/encode/scaling.h"
#include "peerlet/records.h"
#include "tests/peerlet/encode/encode_fixtures.h"
#include "tests/support/fake_capture_platform.h"

namespace peerlet {
namespace {

using encode_test::decode;
using encode_test::Decoded;
using test_support::makeImage;
using test_support::solidImage;

TEST(CompressorTest, EncodesBlueGreenRedPixelsInTheirColours) {
    // Left half red, right half blue, rows padded: a swapped channel order or
    // an ignored stride shows in the decoded colours.
    const Image image = makeImage(
        64, 32, [](int x, int) { return x < 32 ? 0xff0000u : 0x0000ffu; }, 12);
    const Decoded d = decode(jpeg(image, 70));

    ASSERT_EQ(d.width, 64);
    ASSERT_EQ(d.height, 32);
    EXPECT_EQ(d.subsampling, TJSAMP_420);
    const auto at = [&](int x, int y) {
        return &d.rgb[3 * (static_cast<std::size_t>(y) * 64 + x)];
    };
    EXPECT_GT(at(8, 16)[0], 200);
    EXPECT_LT(at(8, 16)[2], 60);
    EXPECT_LT(at(56, 16)[0], 60);
    EXPECT_GT(at(56, 16)[2], 200);
}

TEST(CompressorTest, LowerQualityGivesFewerBytes) {
    std::mt19937 random(7);
    const Image image = makeImage(128, 128, [&](int, int) { return random() & 0xffffffu; });
    EXPECT_GT(jpeg(image, 70).size(), jpeg(image, 30).size());
}

// Both ways in that take a whole image: one JPEG of it, and its reduction.
TEST(CompressorTest, MalformedImagesFailInsteadOfBeingRead) {
    Image shortRows = solidImage(16, 16);
    shortRows.stride = 60;
    Image shortPixels = solidImage(16, 16);
    shortPixels.pixels.resize(shortPixels.pixels.size() - 1);
    Image noWidth = solidImage(16, 16);
    noWidth.width = 0;
    Image noPixels = solidImage(16, 16);
    noPixels.pixels.clear();
    const std::vector<std::pair<const char*, Image>> cases{
        {"stride below the row", shortRows},
        {"pixels too few", shortPixels},
        {"zero width", noWidth},
        {"no pixels", noPixels},
    };
    for (const auto& [name, image] : cases) {
        for (const auto& attempt : {+[](const Image& i) { (void)jpeg(i, 50); },
                                    +[](const Image& i) { (void)reduced(i); }}) {
            try {
                attempt(image);
                ADD_FAILURE() << name << ": expected a failure";
            } catch (const CaptureFailure& failure) {
                EXPECT_EQ(failure.code, "capture_failed") << name;
            }
        }
    }
}

}  // namespace
}  // namespace peerlet
