// SPDX-License-Identifier: Apache-2.0
// The banded encoder against libjpeg writing the same image in one piece with
// the same restart interval: the same bytes, and so the same pixels.
#include "peerlet/encode/banded_encoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peerlet/encode/compressor.h"
#include "tests/peerlet/encode/encode_fixtures.h"

namespace peerlet {
namespace {

using encode_test::boxScaled;
using encode_test::decodedRgb;
using encode_test::oneThread;
using encode_test::picture;
using encode_test::repaint;
using encode_test::restartIntervalOf;
using encode_test::viewOf;

struct BandCase {
    const char* name;
    int width, height, rowsPerBand, quality;
};

TEST(BandedEncoderTest, StitchedBandsAreTheOneThreadEncodeWithThatRestartInterval) {
    const BandCase cases[] = {
        {"one band, smaller than an MCU", 5, 3, 4, 70},
        {"one band covering the image exactly", 64, 48, 3, 60},
        {"two bands, height a multiple of the MCU", 96, 32, 1, 70},
        {"odd width, last band short", 101, 77, 2, 55},
        {"last band a single row", 33, 65, 1, 40},
        {"many bands of one MCU row", 250, 333, 1, 30},
        {"more than eight bands: restart numbers wrap", 48, 16 * 19 + 5, 1, 70},
        {"a screen in the bands chosen for it", 1920, 1080, mcuRowsPerBand(1920, 1080), 60},
        {"a reduced screen", 1440, 810, mcuRowsPerBand(1440, 810), 70},
    };
    for (bool parallel : {false, true}) {
        BandedEncoder encoder(parallel);
        for (const auto& c : cases) {
            const Image image = picture(c.width, c.height, static_cast<unsigned>(c.width));
            const std::vector<std::uint8_t> reference =
                oneThread(image, c.quality, restartIntervalOf(c.width, c.height, c.rowsPerBand));
            const std::vector<std::uint8_t> plain = jpeg(image, c.quality);
            // Told beforehand or not, the worker takes part in the same job.
            for (bool expected : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (parallel ? ", two threads" : ", one thread") +
                             (expected ? ", expected" : ""));
                if (expected) {
                    encoder.expect();
                }
                const auto banded = encoder.encode(
                    {.pixels = viewOf(image), .quality = c.quality, .rowsPerBand = c.rowsPerBand});
                ASSERT_FALSE(banded.empty());
                EXPECT_TRUE(
                    std::equal(banded.begin(), banded.end(), reference.begin(), reference.end()))
                    << "banded " << banded.size() << " bytes, one thread " << reference.size();
                // Restart markers change no coefficient: the pixels are those
                // of the plain encode without them.
                EXPECT_EQ(decodedRgb(banded, c.width, c.height),
                          decodedRgb(plain, c.width, c.height));
            }
        }
        // A job expected that never comes keeps nothing from ending.
        encoder.expect();
    }
}

// A large screen is scaled band by band on the threads that encode the
// bands; the JPEG is the one of the whole screen scaled at once, and a repeat
// after a change of the screen is still that.
TEST(BandedEncoderTest, ScalingBandByBandIsScalingTheWholeImage) {
    struct ScaleCase {
        const char* name;
        int fromWidth, fromHeight, width, height;
    };
    const ScaleCase cases[] = {
        {"2560x1440 into 1920x1080", 2560, 1440, 1920, 1080},
        {"3000x2000 into 1800x1200", 3000, 2000, 1800, 1200},
        {"odd sizes", 1001, 777, 640, 497},
        {"small enough for one band", 600, 400, 450, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image large = picture(c.fromWidth, c.fromHeight, 3);
        Image changed = large;
        repaint(changed, c.fromWidth / 3, c.fromHeight / 2, 200, 100);
        const int rowsPerBand = mcuRowsPerBand(c.width, c.height);
        const int interval = restartIntervalOf(c.width, c.height, rowsPerBand);
        BandedEncoder encoder(true);
        for (const Image* screen : {&large, static_cast<const Image*>(&changed)}) {
            const Image whole = boxScaled(*screen, c.width, c.height);
            const auto banded = encoder.encode({.pixels = {nullptr, c.width, c.height, 0},
                                                .scaledFrom = viewOf(*screen),
                                                .quality = 60,
                                                .rowsPerBand = rowsPerBand,
                                                .source = 1});
            const std::vector<std::uint8_t> fresh = oneThread(whole, 60, interval);
            EXPECT_TRUE(std::equal(banded.begin(), banded.end(), fresh.begin(), fresh.end()))
                << "banded " << banded.size() << " bytes, whole " << fresh.size();
            if (screen == &changed && interval != 0) {
                // Compared, and mostly reused: the change covers a band or two.
                EXPECT_GT(encoder.reusedBands(), 0);
            }
            // Kept as B, G, R: the same colours without the fourth byte.
            const PixelView kept = encoder.keptImage();
            ASSERT_EQ(kept.width, c.width);
            ASSERT_EQ(kept.bytesPerPixel, 3);
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    const std::uint8_t* k = kept.data + static_cast<std::size_t>(y) * kept.stride +
                                            static_cast<std::size_t>(x) * 3;
                    const std::uint8_t* w = whole.data() +
                                            static_cast<std::size_t>(y) * whole.stride +
                                            static_cast<std::size_t>(x) * 4;
                    ASSERT_TRUE(std::equal(k, k + 3, w)) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(BandedEncoderTest, ScreensAreCutIntoBandsThatFitARestartInterval) {
    struct Shape {
        int width, height, bands;  // 0 bands: at least two
    };
    for (const auto& s : {Shape{100, 100, 1}, Shape{511, 511, 1}, Shape{1920, 1080, 0},
                          Shape{16384, 64, 0}, Shape{16384, 16384, 0}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const int rows = mcuRowsPerBand(s.width, s.height);
        const int mcuRows = (s.height + 15) / 16;
        const int bands = (mcuRows + rows - 1) / rows;
        if (s.bands == 1) {
            EXPECT_EQ(bands, 1);
        } else {
            EXPECT_GE(bands, 2);
        }
        EXPECT_LE(static_cast<long>(rows) * ((s.width + 15) / 16), 65535);
    }
}

TEST(BandedEncoderTest, NothingToEncodeGivesNoBytes) {
    BandedEncoder encoder(true);
    const Image image = picture(8, 8, 1);
    const auto encode = [&](PixelView pixels, int rowsPerBand) {
        return encoder.encode({.pixels = pixels, .quality = 50, .rowsPerBand = rowsPerBand});
    };
    EXPECT_TRUE(encode({nullptr, 8, 8, 32}, 1).empty());
    EXPECT_TRUE(encode({image.data(), 8, 8, 16}, 1).empty());  // stride too short
    EXPECT_TRUE(encode({image.data(), 0, 8, 32}, 1).empty());
    // Bands wider than a restart interval can count.
    EXPECT_TRUE(encode({image.data(), 8, 8, 32}, 0).empty());
}

}  // namespace
}  // namespace peerlet
