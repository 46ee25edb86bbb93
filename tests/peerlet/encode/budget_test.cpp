// SPDX-License-Identifier: Apache-2.0
// The byte budget: which qualities and sizes are tried in which order, and
// that the real encoder's answer is the fresh JPEG whatever came before.
#include "peerlet/encode/budget.h"

#include <functional>
#include <random>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "peerlet/encode/scaling.h"
#include "peerlet/policy.h"
#include "peerlet/records.h"
#include "tests/peerlet/encode/encode_fixtures.h"
#include "tests/support/fake_capture_platform.h"

namespace peerlet {
namespace {

using encode_test::decode;
using encode_test::Decoded;
using test_support::makeImage;

TEST(BudgetTest, CandidateQualities) {
    const std::vector<std::pair<int, std::vector<int>>> cases{
        {70, {70, 55, 40, 30}}, {55, {55, 40, 30}}, {45, {45, 40, 30}},
        {31, {31, 30}},         {30, {30}},         {1, {1}},
    };
    for (const auto& [quality, expected] : cases) {
        EXPECT_EQ(candidateQualities(quality), expected) << quality;
    }
}

// The budget loop over an image of 64 x 48 whose JPEG is `size(width,
// quality)` bytes; each reduction makes three quarters of each side. Logs
// every (width, height, quality) the loop asks for.
struct ScriptedImage {
    std::function<std::size_t(int width, int quality)> size;
    int width = 64;
    int height = 48;
    std::vector<std::tuple<int, int, int>> log{};
    std::vector<std::uint8_t> bytes{};

    std::span<const std::uint8_t> fit(int quality) {
        return fitWithinBudget(
            quality,
            [this](int q) {
                log.emplace_back(width, height, q);
                bytes.assign(size(width, q), 0xab);
                return std::span<const std::uint8_t>(bytes);
            },
            [this] {
                width = reducedLength(width);
                height = reducedLength(height);
            });
    }
};

constexpr std::size_t kBudget = CapturePolicy::maxJPEGBytes;

TEST(BudgetTest, BudgetLoopStopsAtTheFirstCandidateThatFits) {
    struct Case {
        const char* name;
        int quality;
        std::function<std::size_t(int, int)> size;
        std::vector<std::tuple<int, int, int>> tried;
        int width, height;
    };
    const std::vector<Case> cases{
        {"fits at once", 70, [](int, int) { return std::size_t{1000}; }, {{64, 48, 70}}, 64, 48},
        {"exactly the budget fits", 70, [](int, int) { return kBudget; }, {{64, 48, 70}}, 64, 48},
        {"fits only at 40",
         70,
         [](int, int q) { return q > 40 ? kBudget + 1 : kBudget; },
         {{64, 48, 70}, {64, 48, 55}, {64, 48, 40}},
         64,
         48},
        {"fits after one reduction",
         45,
         [](int w, int) { return w == 64 ? kBudget + 1 : 10; },
         {{64, 48, 45}, {64, 48, 40}, {64, 48, 30}, {48, 36, 45}},
         48,
         36},
        {"low quality is never lowered, only the size",
         30,
         [](int w, int) { return w > 27 ? kBudget + 1 : 10; },
         {{64, 48, 30}, {48, 36, 30}, {36, 27, 30}, {27, 20, 30}},
         27,
         20},
    };
    for (const auto& c : cases) {
        ScriptedImage image{c.size};
        const std::span<const std::uint8_t> result = image.fit(c.quality);
        EXPECT_EQ(image.log, c.tried) << c.name;
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.height, c.height) << c.name;
        // The bytes are those of the last encoding tried.
        EXPECT_EQ(result.data(), image.bytes.data()) << c.name;
        EXPECT_EQ(result.size(), c.size(std::get<0>(c.tried.back()), std::get<2>(c.tried.back())))
            << c.name;
    }
}

TEST(BudgetTest, BudgetLoopGivesUpAfterEightSizes) {
    ScriptedImage image{[](int, int) { return kBudget + 1; }};
    try {
        (void)image.fit(31);
        FAIL() << "expected a failure";
    } catch (const CaptureFailure& failure) {
        EXPECT_EQ(failure.code, "capture_failed");
    }
    const std::vector<std::pair<int, int>> sizes{{64, 48}, {48, 36}, {36, 27}, {27, 20},
                                                 {20, 15}, {15, 11}, {11, 8},  {8, 6}};
    std::vector<std::tuple<int, int, int>> expected;
    for (const auto& [w, h] : sizes) {
        expected.emplace_back(w, h, 31);
        expected.emplace_back(w, h, 30);
    }
    EXPECT_EQ(image.log, expected);
}

// A failed encode ends the loop: an empty answer is no JPEG, however far
// within the budget its length is.
TEST(BudgetTest, BudgetLoopStopsAtTheFirstEncoderFailure) {
    const std::vector<std::uint8_t> tooLong(kBudget + 1);
    for (bool throws : {true, false}) {
        SCOPED_TRACE(throws ? "the encoder throws" : "the encoder gives no bytes");
        std::vector<int> qualities;
        int reductions = 0;
        const auto encode = [&](int quality) -> std::span<const std::uint8_t> {
            qualities.push_back(quality);
            if (quality != 55) {
                return tooLong;
            }
            if (throws) {
                throw CaptureFailure("capture_failed");
            }
            return {};
        };
        EXPECT_THROW((void)fitWithinBudget(70, encode, [&] { ++reductions; }), CaptureFailure);
        EXPECT_EQ(qualities, (std::vector<int>{70, 55}));
        EXPECT_EQ(reductions, 0);
    }
}

// A screen whose top rows are noise: `noiseRows` decide the size of its JPEG.
Image partlyNoise(int width, int height, int noiseRows) {
    std::mt19937 random(3);
    return makeImage(width, height, [&](int x, int y) -> std::uint32_t {
        return y < noiseRows ? static_cast<std::uint32_t>(random() & 0xffffffu)
                             : 0x406080u + static_cast<std::uint32_t>(x / 64);
    });
}

// A second encode of a screen with the same source gives the JPEG a fresh
// encoder gives, whether the first fitted at once, fitted only at a lower
// quality, or only after a reduction, which overwrite what a repeat reuses.
// The same holds for tracked screens, which come with what changed since the
// one before and whose pixels are not kept.
TEST(BudgetTest, ARepeatEncodeOfAScreenIsTheFreshEncodeWhateverTheBudgetDidBefore) {
    struct Case {
        const char* name;
        int noiseRows;
        int quality;  // the one that should fit first
        bool reduced;
        bool tracked;
    };
    const Case cases[] = {
        {"fits at once", 60, 70, false, false},
        {"fits at a lower quality", 300, 30, false, false},
        {"fits after a reduction", 1080, 30, true, false},
        {"tracked, fits at once", 60, 70, false, true},
        {"tracked, fits at a lower quality", 500, 55, false, true},
        {"tracked, fits after a reduction", 1080, 30, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image screen = partlyNoise(1920, 1080, c.noiseRows);
        screen.frame = 1;
        screen.nextChangesKnown = c.tracked;
        Image same = screen;
        Image changed = screen;
        changed.pixels[static_cast<std::size_t>(1000) * changed.stride + 400] ^= 0xff;
        if (c.tracked) {
            same.frame = 2;
            same.changes = Image::Changes{1, {}};
            changed.frame = 3;
            changed.changes = Image::Changes{2, {{1000, 1001}}};
        }
        BudgetEncoder encoder(true);
        const EncodedView first = encoder.encode(screen, 70, 1);
        EXPECT_EQ(first.width < 1920, c.reduced);
        for (const Image* again : {&same, &changed}) {
            const EncodedView view = encoder.encode(*again, 70, 1);
            // Tracked bands are reused only where the first try fitted.
            if (c.tracked) {
                EXPECT_EQ(encoder.bandsTakenUnread() > 0, c.quality == 70);
            }
            const std::vector<std::uint8_t> repeat(view.bytes.begin(), view.bytes.end());
            BudgetEncoder freshEncoder(true);
            const EncodedView fresh = freshEncoder.encode(*again, 70);
            EXPECT_EQ(view.width, fresh.width);
            EXPECT_TRUE(
                std::equal(repeat.begin(), repeat.end(), fresh.bytes.begin(), fresh.bytes.end()));
            EXPECT_EQ(decode(repeat).rgb, decode(fresh.bytes).rgb);
        }
    }
}

// A capture larger than the output is scaled by the encoder, band by band;
// whatever the budget then does (a lower quality, reductions), the JPEG is
// the one of the scaled image given whole.
TEST(BudgetTest, AScaledImageGoesThroughTheBudgetAsTheScaledImageWould) {
    struct Case {
        const char* name;
        int noiseRows;  // of the larger image
        bool reduced;
    };
    const Case cases[] = {
        {"fits at once", 80, false},
        {"fits at a lower quality", 320, false},
        {"fits after a reduction", 1225, true},
    };
    // Slightly larger than the output, so that noise stays noise.
    constexpr int kFromWidth = 1960, kFromHeight = 1225;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each channel all or nothing: noise that a slight scaling leaves
        // as costly to encode.
        std::mt19937 random(5);
        const Image larger = makeImage(kFromWidth, kFromHeight, [&](int x, int y) -> std::uint32_t {
            if (y >= c.noiseRows) {
                return 0x406080u + static_cast<std::uint32_t>(x / 64);
            }
            const auto r = random();
            return ((r & 1) != 0 ? 0xffu : 0) | ((r & 2) != 0 ? 0xff00u : 0) |
                   ((r & 4) != 0 ? 0xff0000u : 0);
        });
        Image scaled;
        scaled.width = 1920;
        scaled.height = 1200;
        scaled.stride = 1920 * 4;
        scaled.scaledFrom = Image::Unscaled{larger.data(), kFromWidth, kFromHeight, larger.stride};
        BudgetEncoder encoder(true);
        const EncodedView view = encoder.encode(scaled, 70, 1);
        const std::vector<std::uint8_t> banded(view.bytes.begin(), view.bytes.end());
        EXPECT_EQ(view.width < 1920, c.reduced);

        BudgetEncoder wholeEncoder(true);
        const EncodedView whole = wholeEncoder.encode(withOwnPixels(scaled), 70);
        EXPECT_EQ(view.width, whole.width);
        EXPECT_EQ(view.height, whole.height);
        EXPECT_TRUE(
            std::equal(banded.begin(), banded.end(), whole.bytes.begin(), whole.bytes.end()));
    }
}

TEST(BudgetTest, RealEncoderShrinksAnImageThatDoesNotFit) {
    // Noise does not compress: 1500 x 1500 at quality 30 is over the budget,
    // while a reduction or two fits.
    std::mt19937 random(7);
    const Image image = makeImage(1500, 1500, [&](int, int) { return random() & 0xffffffu; });
    const EncodedImage result = encodeWithinBudget(image, 30);

    EXPECT_LT(result.width, 1500);
    EXPECT_EQ(result.width, result.height);
    EXPECT_LE(result.bytes.size(), kBudget);
    // One of the reductions, each three quarters of the one before.
    int side = 1500;
    while (side > result.width) {
        side = reducedLength(side);
    }
    EXPECT_EQ(result.width, side);
    const Decoded d = decode(result.bytes);
    EXPECT_EQ(d.width, result.width);
    EXPECT_EQ(d.height, result.height);
}

}  // namespace
}  // namespace peerlet
