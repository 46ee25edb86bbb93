// SPDX-License-Identifier: Apache-2.0
#include "peerlet/jpeg.h"

#include <random>
#include <tuple>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "peerlet/policy.h"
#include "peerlet/records.h"
#include "tests/support/fake_capture_platform.h"

namespace peerlet {
namespace {

using test_support::makeImage;
using test_support::solidImage;

// Tests the way from a captured image to a JPEG within the byte budget: the list of qualities to
// try, the reduction to three quarters, the encoder itself and the loop that joins them. The loop
// tries falling qualities at one size, then reduces the image and starts again. Scripted encoders
// pin down the exact order of attempts, while real encodes are decoded again or compared byte for
// byte with those of a fresh encoder. The later tests do this for repeated, tracked and scaled
// screens, where an encoder may reuse earlier work.
struct Decoded {
    // The subsampling starts at -1 because 0 is a real value, TJSAMP_444.
    int width = 0, height = 0, subsampling = -1;
    std::vector<std::uint8_t> rgb;
};

// Reads the header first, because the pixel buffer can be sized only once the width and height are
// known. The output is packed RGB, three bytes a pixel with red first, unlike the blue-first
// four-byte pixels of an Image.
Decoded decode(const std::vector<std::uint8_t>& bytes) {
    Decoded d;
    tjhandle handle = tjInitDecompress();
    int colorspace = 0;
    EXPECT_EQ(tjDecompressHeader3(handle, bytes.data(), bytes.size(), &d.width, &d.height,
                                  &d.subsampling, &colorspace),
              0);
    d.rgb.resize(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) * 3);
    // The 0 after the width is the pitch and means rows without padding, which matches the buffer
    // size above.
    EXPECT_EQ(tjDecompress2(handle, bytes.data(), bytes.size(), d.rgb.data(), d.width, 0, d.height,
                            TJPF_RGB, 0),
              0);
    tjDestroy(handle);
    return d;
}

// A fixed seed gives the same pixels on each run, so size comparisons built on them do not vary.
Image noise(int width, int height, unsigned seed = 7) {
    std::mt19937 random(seed);
    return makeImage(width, height, [&](int, int) { return random() & 0xffffffu; });
}

TEST(JpegTest, CandidateQualities) {
    // The requested quality comes first, followed by those of 55, 40 and 30 that lie below it. So
    // 45 gives 45, 40, 30, while 55 is not listed twice, and 1, being below them all, stands
    // alone.
    const std::vector<std::pair<int, std::vector<int>>> cases{
        {70, {70, 55, 40, 30}}, {55, {55, 40, 30}}, {45, {45, 40, 30}},
        {31, {31, 30}},         {30, {30}},         {1, {1}},
    };
    for (const auto& [quality, expected] : cases) {
        EXPECT_EQ(candidateQualities(quality), expected) << quality;
    }
}

TEST(JpegTest, ReducedLengthIsThreeQuartersRoundedDownButAtLeastOne) {
    // For 607, three quarters is 455.25, which gives 455. For 1 it would round down to 0, so the
    // lower bound applies and a side of one pixel stays as it is.
    const std::vector<std::pair<int, int>> cases{
        {1, 1}, {2, 1}, {3, 2}, {4, 3}, {1920, 1440}, {1080, 810}, {607, 455}, {255, 191},
    };
    for (const auto& [length, expected] : cases) {
        EXPECT_EQ(reducedLength(length), expected) << length;
    }
}

TEST(JpegTest, EncodesBlueGreenRedPixelsInTheirColours) {
    // Left half red, right half blue, rows padded: a swapped channel order or
    // an ignored stride shows in the decoded colours.
    const Image image = makeImage(
        64, 32, [](int x, int) { return x < 32 ? 0xff0000u : 0x0000ffu; }, 12);
    const Decoded d = decode(jpeg(image, 70));

    ASSERT_EQ(d.width, 64);
    ASSERT_EQ(d.height, 32);
    EXPECT_EQ(d.subsampling, TJSAMP_420);
    // Points at the red byte of a pixel in the packed RGB output; green and blue follow at 1 and
    // 2.
    const auto at = [&](int x, int y) {
        return &d.rgb[3 * (static_cast<std::size_t>(y) * 64 + x)];
    };
    // Columns 8 and 56 lie well away from the colour edge at 32, where 4:2:0 shares colour between
    // neighbouring pixels. The bounds are loose because JPEG is lossy.
    EXPECT_GT(at(8, 16)[0], 200);
    EXPECT_LT(at(8, 16)[2], 60);
    EXPECT_LT(at(56, 16)[0], 60);
    EXPECT_GT(at(56, 16)[2], 200);
}

TEST(JpegTest, LowerQualityGivesFewerBytes) {
    const Image image = noise(128, 128);
    EXPECT_GT(jpeg(image, 70).size(), jpeg(image, 30).size());
}

TEST(JpegTest, MalformedImagesFailInsteadOfBeingRead) {
    Image shortRows = solidImage(16, 16);
    // A row of 16 pixels at four bytes each needs 64 bytes, so a stride of 60 would make rows
    // overlap.
    shortRows.stride = 60;
    Image shortPixels = solidImage(16, 16);
    // A single missing byte is enough to refuse the image.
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
        // The plus sign turns each lambda into a plain function pointer. Without it the two would
        // have different types and could not share one braced list. Encoding and reducing must
        // both refuse the same images.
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

TEST(JpegTest, ReductionIsThreeQuartersOfEachSideAndKeepsTheContent) {
    // The scaler's fixed-point weights may lose a level or two of brightness.
    constexpr int kTolerance = 3;
    const std::vector<std::tuple<int, int, int, int>> sizes{
        {1, 1, 1, 1},
        {2, 3, 1, 2},
        {64, 48, 48, 36},
        {1920, 1080, 1440, 810},
    };
    for (const auto& [w, h, reducedW, reducedH] : sizes) {
        // The colour is red 33, green 66, blue 99 in hex. Pixels are stored blue first, so byte 0
        // is expected to be 99.
        const Image smaller = reduced(solidImage(w, h, 0x336699));
        EXPECT_EQ(smaller.width, reducedW);
        EXPECT_EQ(smaller.height, reducedH);
        ASSERT_GE(smaller.stride, smaller.width * 4);
        ASSERT_GE(smaller.pixels.size(),
                  static_cast<std::size_t>(smaller.stride) * static_cast<std::size_t>(reducedH));
        // The bottom right pixel is the one a scaler misses if it stops a row or a column early.
        // The two assertions above keep this index inside the buffer.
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

// An encoder that only reports sizes: `size(width, quality)` bytes, and a log
// of every (width, height, quality) it was asked for.
struct ScriptedEncoder {
    std::function<std::size_t(int width, int quality)> size;
    std::vector<std::tuple<int, int, int>> log;

    // The returned function holds a pointer to this object, where it writes the log, so the object
    // must outlive it and must not be moved in between.
    JpegEncoder encoder() {
        return [this](const Image& image, int quality) {
            log.emplace_back(image.width, image.height, quality);
            // The loop decides by the number of bytes, so their content is mere filler.
            return std::vector<std::uint8_t>(size(image.width, quality), 0xab);
        };
    }
};

// The largest size that still fits; the tests use one byte more for an encoding that is just too
// big.
constexpr std::size_t kBudget = CapturePolicy::maxJPEGBytes;

TEST(JpegTest, BudgetLoopStopsAtTheFirstCandidateThatFits) {
    struct Case {
        const char* name;
        int quality;
        std::function<std::size_t(int, int)> size;
        std::vector<std::tuple<int, int, int>> tried;
        int width, height;
    };
    // After a reduction the loop goes back to the requested quality: from 45 it tries 45, 40, 30
    // at 64 by 48, then 45 again at 48 by 36. In the last case 30 is the lowest candidate, so each
    // miss leads straight to a smaller size, down to 27 by 20, where 27 times three quarters is
    // 20.25, rounded down.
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
        ScriptedEncoder encoder{c.size, {}};
        const EncodedImage result =
            encodeWithinBudget(solidImage(64, 48), c.quality, encoder.encoder());
        // The log must match in full, so an extra attempt after a fit fails the test as surely as
        // a skipped one.
        EXPECT_EQ(encoder.log, c.tried) << c.name;
        EXPECT_EQ(result.width, c.width) << c.name;
        EXPECT_EQ(result.height, c.height) << c.name;
        // The bytes are those of the last encoding tried.
        EXPECT_EQ(result.bytes.size(),
                  c.size(std::get<0>(c.tried.back()), std::get<2>(c.tried.back())))
            << c.name;
    }
}

TEST(JpegTest, BudgetLoopGivesUpAfterEightSizes) {
    ScriptedEncoder encoder{[](int, int) { return kBudget + 1; }, {}};
    try {
        encodeWithinBudget(solidImage(64, 48), 31, encoder.encoder());
        FAIL() << "expected a failure";
    } catch (const CaptureFailure& failure) {
        EXPECT_EQ(failure.code, "capture_failed");
    }
    // Each size comes from the one before, not from the original: 20 by 15 gives 15 by 11, since
    // 11.25 is rounded down. With the qualities 31 and 30 this makes sixteen attempts before the
    // loop gives up, although 8 by 6 could still be reduced.
    const std::vector<std::pair<int, int>> sizes{{64, 48}, {48, 36}, {36, 27}, {27, 20},
                                                 {20, 15}, {15, 11}, {11, 8},  {8, 6}};
    std::vector<std::tuple<int, int, int>> expected;
    for (const auto& [w, h] : sizes) {
        expected.emplace_back(w, h, 31);
        expected.emplace_back(w, h, 30);
    }
    EXPECT_EQ(encoder.log, expected);
}

TEST(JpegTest, BudgetLoopStopsAtTheFirstEncoderFailure) {
    std::vector<int> qualities;
    const JpegEncoder failing = [&](const Image&, int quality) -> std::vector<std::uint8_t> {
        qualities.push_back(quality);
        // The first result is one byte too large, which leads the loop on to 55. The exception
        // there must end it: it does not count as an encoding that is too big, so neither 40 nor a
        // smaller size is tried.
        if (quality == 55) {
            throw CaptureFailure("capture_failed");
        }
        return std::vector<std::uint8_t>(kBudget + 1);
    };
    EXPECT_THROW(encodeWithinBudget(solidImage(8, 8), 70, failing), CaptureFailure);
    EXPECT_EQ(qualities, (std::vector<int>{70, 55}));
}

// A screen whose top rows are noise: `noiseRows` decide the size of its JPEG.
Image partlyNoise(int width, int height, int noiseRows) {
    std::mt19937 random(3);
    // Below the noise the colour changes by one step of blue every 64 columns, which costs few
    // bytes. At 1920 columns the step reaches 29, so blue ends at 9d in hex and does not carry
    // into green.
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
TEST(JpegTest, ARepeatEncodeOfAScreenIsTheFreshEncodeWhateverTheBudgetDidBefore) {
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
        // Announces whether the next image will come with its changes, so it has to be set before
        // the first encode.
        screen.nextChangesKnown = c.tracked;
        Image same = screen;
        Image changed = screen;
        // Flips one byte, the blue of the pixel in column 100 of row 1000. In the untracked cases
        // nothing announces this, so the encoder has to find it in the pixels.
        changed.pixels[static_cast<std::size_t>(1000) * changed.stride + 400] ^= 0xff;
        if (c.tracked) {
            same.frame = 2;
            // The changes are counted from frame 1 and are empty, as this copy has the same
            // pixels.
            same.changes = Image::Changes{1, {}};
            changed.frame = 3;
            // These changes are counted from frame 2, the unchanged copy, and cover row 1000 where
            // the byte was flipped.
            changed.changes = Image::Changes{2, {{1000, 1001}}};
        }
        BudgetEncoder encoder(true);
        const EncodedView first = encoder.encode(screen, 70, 1);
        EXPECT_EQ(first.width < 1920, c.reduced);
        // The order matters for tracked screens: frame 3 describes its changes since frame 2, so
        // frame 2 has to be encoded in between.
        for (const Image* again : {&same, &changed}) {
            const EncodedView view = encoder.encode(*again, 70, 1);
            // Tracked bands are reused only where the first try fitted.
            if (c.tracked) {
                EXPECT_EQ(encoder.bandsTakenUnread() > 0, c.quality == 70);
            }
            const std::vector<std::uint8_t> repeat(view.bytes.begin(), view.bytes.end());
            // A new encoder for each image has nothing to reuse, which makes its result the
            // reference.
            BudgetEncoder freshEncoder(true);
            const EncodedView fresh = freshEncoder.encode(*again, 70);
            EXPECT_EQ(view.width, fresh.width);
            // With both ends given, std::equal also compares the lengths, so a JPEG that is a mere
            // prefix of the other does not pass.
            EXPECT_TRUE(
                std::equal(repeat.begin(), repeat.end(), fresh.bytes.begin(), fresh.bytes.end()));
            EXPECT_EQ(decode(repeat).rgb, decode({fresh.bytes.begin(), fresh.bytes.end()}).rgb);
        }
    }
}

// A capture larger than the output is scaled by the encoder, band by band;
// whatever the budget then does (a lower quality, reductions), the JPEG is
// the one of the scaled image given whole.
TEST(JpegTest, AScaledImageGoesThroughTheBudgetAsTheScaledImageWould) {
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
            // Three bits of the random number switch blue, green and red fully on or off, giving
            // eight possible colours.
            return ((r & 1) != 0 ? 0xffu : 0) | ((r & 2) != 0 ? 0xff00u : 0) |
                   ((r & 4) != 0 ? 0xff0000u : 0);
        });
        Image scaled;
        scaled.width = 1920;
        scaled.height = 1200;
        scaled.stride = 1920 * 4;
        // The image to encode has a size and a stride but no pixels of its own; it borrows those
        // of the larger one, which must stay alive until both encodes below are done.
        scaled.scaledFrom = Image::Unscaled{larger.data(), kFromWidth, kFromHeight, larger.stride};
        BudgetEncoder encoder(true);
        const EncodedView view = encoder.encode(scaled, 70, 1);
        const std::vector<std::uint8_t> banded(view.bytes.begin(), view.bytes.end());
        EXPECT_EQ(view.width < 1920, c.reduced);

        BudgetEncoder wholeEncoder(true);
        // Here the scaling is done beforehand, into pixels the image owns, so the second encoder
        // gets a plain image and serves as the reference.
        const EncodedView whole = wholeEncoder.encode(withOwnPixels(scaled), 70);
        EXPECT_EQ(view.width, whole.width);
        EXPECT_EQ(view.height, whole.height);
        EXPECT_TRUE(
            std::equal(banded.begin(), banded.end(), whole.bytes.begin(), whole.bytes.end()));
    }
}

TEST(JpegTest, RealEncoderShrinksAnImageThatDoesNotFit) {
    // Noise does not compress: 1500 x 1500 at quality 30 is over the budget,
    // while a reduction or two fits.
    const Image image = noise(1500, 1500);
    // Without an encoder argument the real one is used. At quality 30 there is one candidate for
    // each size, so the sizes tried run 1500, 1125, 843 and so on until one fits.
    const EncodedImage result = encodeWithinBudget(image, 30);

    EXPECT_LT(result.width, 1500);
    // Equal sides are rounded alike at each reduction, so a square stays square.
    EXPECT_EQ(result.width, result.height);
    EXPECT_LE(result.bytes.size(), kBudget);
    const Decoded d = decode(result.bytes);
    // The reported size must be that of the JPEG itself, not of the image before its last
    // reduction.
    EXPECT_EQ(d.width, result.width);
    EXPECT_EQ(d.height, result.height);
}

}  // namespace
}  // namespace peerlet
