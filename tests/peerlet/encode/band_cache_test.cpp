// SPDX-License-Identifier: Apache-2.0
// Bands kept from one encode to the next: reused only where they still hold,
// and the JPEG is always the one a fresh encode of the new image writes.
#include "peerlet/encode/band_cache.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peerlet/encode/banded_encoder.h"
#include "peerlet/encode/compressor.h"
#include "tests/peerlet/encode/encode_fixtures.h"

namespace peerlet {
namespace {

using encode_test::boxScaled;
using encode_test::decodedRgb;
using encode_test::oneThread;
using encode_test::picture;
using encode_test::repaint;
using encode_test::viewOf;

// The job of an encode of `image` in bands of `rowsPerBand` MCU rows.
EncodeJob jobOf(const Image& image, int quality, int rowsPerBand,
                std::optional<std::uint64_t> source = std::nullopt) {
    return {
        .pixels = viewOf(image), .quality = quality, .rowsPerBand = rowsPerBand, .source = source};
}

// A screen encoded as peerlet encodes one into 1920x1080: as it is when it
// has that size, box-filtered band by band when it is larger.
std::span<const std::uint8_t> encodeScreen(BandedEncoder& encoder, const Image& screen, int quality,
                                           int rowsPerBand, std::optional<std::uint64_t> source,
                                           const FrameChanges& changes) {
    EncodeJob job{.pixels = viewOf(screen),
                  .quality = quality,
                  .rowsPerBand = rowsPerBand,
                  .source = source,
                  .changes = changes};
    if (screen.width != 1920 || screen.height != 1080) {
        job.pixels = {nullptr, 1920, 1080, 0};
        job.scaledFrom = viewOf(screen);
    }
    return encoder.encode(job);
}

// A capture after an earlier one of the same screen: what changed in
// between, and how many bands must be encoded again (-1: every one).
struct RepeatCase {
    const char* name;
    std::function<void(Image&)> change;
    int quality = 60;          // of the second encode
    std::uint64_t source = 1;  // of the second encode
    int encodedBands = 0;
};

TEST(BandCacheTest, ARepeatEncodeReusesUnchangedBandsAndIsStillTheFreshJpeg) {
    constexpr int kWidth = 1920, kHeight = 1080;
    const int rowsPerBand = mcuRowsPerBand(kWidth, kHeight);
    const int bandRows = rowsPerBand * 16;
    const int bands = (kHeight + bandRows - 1) / bandRows;
    ASSERT_GT(bands, 4);
    const RepeatCase cases[] = {
        {"nothing changed", [](Image&) {}, 60, 1, 0},
        {"a 200x100 region within one band",
         [&](Image& i) { repaint(i, 700, bandRows * 3 + 8, 200, bandRows - 16); }, 60, 1, 1},
        {"a 200x100 region across two bands",
         [&](Image& i) { repaint(i, 700, bandRows * 5 - 50, 200, 100); }, 60, 1, 2},
        {"the first pixel", [](Image& i) { repaint(i, 0, 0, 1, 1); }, 60, 1, 1},
        {"the last pixel", [](Image& i) { repaint(i, kWidth - 1, kHeight - 1, 1, 1); }, 60, 1, 1},
        {"one byte of one pixel",
         [&](Image& i) { i.pixels[static_cast<std::size_t>(bandRows * 2) * i.stride + 4]++; }, 60,
         1, 1},
        {"nothing changed, another quality", [](Image&) {}, 50, 1, -1},
        {"nothing changed, another display", [](Image&) {}, 60, 2, -1},
    };
    const Image first = picture(kWidth, kHeight, 5);
    for (bool parallel : {false, true}) {
        // Rows with padding are compared row by row.
        const int padding = parallel ? 12 : 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (parallel ? ", two threads" : ", one thread") +
                         (padding != 0 ? ", padded rows" : ""));
            BandedEncoder encoder(parallel);
            Image second = first;
            if (padding != 0) {
                second.stride = first.stride + padding;
                second.pixels.assign(static_cast<std::size_t>(second.stride) * kHeight, 0);
                for (int y = 0; y < kHeight; ++y) {
                    std::copy_n(first.data() + static_cast<std::size_t>(y) * first.stride,
                                first.stride,
                                second.pixels.data() + static_cast<std::size_t>(y) * second.stride);
                }
            }
            c.change(second);
            ASSERT_FALSE(encoder.encode(jobOf(first, 60, rowsPerBand, 1)).empty());
            const auto repeat = encoder.encode(jobOf(second, c.quality, rowsPerBand, c.source));
            const int encoded = bands - encoder.reusedBands();
            EXPECT_EQ(encoded, c.encodedBands < 0 ? bands : c.encodedBands);

            const std::vector<std::uint8_t> fresh =
                oneThread(second, c.quality, rowsPerBand * ((kWidth + 15) / 16));
            EXPECT_TRUE(std::equal(repeat.begin(), repeat.end(), fresh.begin(), fresh.end()))
                << "repeat " << repeat.size() << " bytes, fresh " << fresh.size();
            EXPECT_EQ(decodedRgb(repeat, kWidth, kHeight),
                      decodedRgb(jpeg(second, c.quality), kWidth, kHeight));
        }
    }
}

// Whatever comes between two encodes of one screen decides whether the second
// may reuse bands; when it may not, reusing would stitch stale bytes.
TEST(BandCacheTest, BandsAreReusedOnlyFromTheEncodeJustBefore) {
    constexpr int kWidth = 640, kHeight = 480;
    const int rowsPerBand = mcuRowsPerBand(kWidth, kHeight);
    const Image screen = picture(kWidth, kHeight, 9);
    const Image other = picture(kWidth, kHeight, 10);
    struct Between {
        const char* name;
        std::function<void(BandedEncoder&)> step;
        bool reuses;
    };
    const Between cases[] = {
        {"nothing", [](BandedEncoder&) {}, true},
        {"an encode of other pixels without a source",
         [&](BandedEncoder& e) { (void)e.encode(jobOf(other, 60, rowsPerBand)); }, false},
        {"an encode of the same pixels at another quality",
         [&](BandedEncoder& e) { (void)e.encode(jobOf(screen, 30, rowsPerBand, 1)); }, false},
        {"an encode of other pixels in other bands",
         [&](BandedEncoder& e) { (void)e.encode(jobOf(other, 60, rowsPerBand / 2, 1)); }, false},
        {"a failed encode",
         [&](BandedEncoder& e) {
             EXPECT_TRUE(e.encode({.pixels = {screen.data(), kWidth, kHeight, 8},
                                   .quality = 60,
                                   .rowsPerBand = rowsPerBand,
                                   .source = 1})
                             .empty());
         },
         false},
        {"a one-band encode of other pixels",
         [&](BandedEncoder& e) { (void)e.encode(jobOf(other, 60, 1000, 1)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BandedEncoder encoder(true);
        ASSERT_FALSE(encoder.encode(jobOf(screen, 60, rowsPerBand, 1)).empty());
        c.step(encoder);
        const auto again = encoder.encode(jobOf(screen, 60, rowsPerBand, 1));
        EXPECT_EQ(encoder.reusedBands() > 0, c.reuses);
        const std::vector<std::uint8_t> fresh =
            oneThread(screen, 60, rowsPerBand * ((kWidth + 15) / 16));
        EXPECT_TRUE(std::equal(again.begin(), again.end(), fresh.begin(), fresh.end()));
    }
}

// Where the maker of the pixels tells which rows changed since the frame the
// kept bands came from, the bands that read none of them are taken without a
// look. That word counts only for that frame: told of another one, or after
// anything else came between, every band is compared, and a wrong word is
// not believed. Scaled bands read a few rows beyond their own.
TEST(BandCacheTest, KnownChangesSpareTheComparisonOnlyOfTheFrameTheyFollow) {
    struct ChangesCase {
        const char* name;
        int fromHeight;            // of the pixels read; scaled into 1920x1080 when larger
        int changeY;               // the 200x100 change, at x 700, in the pixels read
        std::uint64_t since;       // the frame the word is about (the first encode is frame 1)
        bool toldOfTheChange;      // false: the word claims nothing changed
        bool otherQualityBetween;  // an encode at another quality came between
        bool unreadBands;          // some bands are taken without a look
    };
    const int rowsPerBand = mcuRowsPerBand(1920, 1080);
    const int bandRows = rowsPerBand * 16;
    const ChangesCase cases[] = {
        {"told of the change since the kept frame", 1080, 300, 1, true, false, true},
        {"told of another frame than the kept one", 1080, 300, 7, false, false, false},
        {"an encode at another quality came between", 1080, 300, 1, false, true, false},
        // The change ends where a band's rows begin in the pixels read, or
        // begins just after: the rows told of are those of the larger image.
        {"scaled, the change ends where a band begins", 1440, (bandRows * 6) * 4 / 3 - 100, 1, true,
         false, true},
        {"scaled, the change begins just inside a band", 1440, (bandRows * 6) * 4 / 3 + 1, 1, true,
         false, true},
    };
    for (bool parallel : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (parallel ? ", two threads" : ", one thread"));
            const bool scaled = c.fromHeight != 1080;
            const int fromWidth = scaled ? 2560 : 1920;
            const Image first = picture(fromWidth, c.fromHeight, 11);
            Image second = first;
            repaint(second, 700, c.changeY, 200, 100);
            const std::vector<RowSpan> rows = {{c.changeY, c.changeY + 100}};

            BandedEncoder encoder(parallel);
            auto encode = [&](const Image& from, int quality, const FrameChanges& changes) {
                return encodeScreen(encoder, from, quality, rowsPerBand, 1, changes);
            };
            ASSERT_FALSE(encode(first, 60, {1, std::nullopt, {}}).empty());
            if (c.otherQualityBetween) {
                ASSERT_FALSE(encode(first, 40, {1, std::nullopt, {}}).empty());
            }
            const FrameChanges told{
                2, c.since, c.toldOfTheChange ? std::span(rows) : std::span<const RowSpan>()};
            const auto repeat = encode(second, 60, told);
            EXPECT_EQ(encoder.bandsTakenUnread() > 0, c.unreadBands);

            const Image whole = scaled ? boxScaled(second, 1920, 1080) : second;
            const std::vector<std::uint8_t> fresh =
                oneThread(whole, 60, rowsPerBand * ((1920 + 15) / 16));
            EXPECT_TRUE(std::equal(repeat.begin(), repeat.end(), fresh.begin(), fresh.end()))
                << "repeat " << repeat.size() << " bytes, fresh " << fresh.size();
        }
    }
}

// A frame whose successor will be told what changed since it keeps only the
// bytes of its bands. The next encode reuses the bands no changed row
// touches and encodes the others again; told of another frame, or of
// nothing, it encodes every band again, having no pixels to compare with.
// An untracked frame after a tracked one keeps its pixels once more.
TEST(BandCacheTest, ATrackedFrameKeepsOnlyItsBytes) {
    struct Step {
        bool changed;  // the second picture, else the first
        int quality;
        std::uint64_t frame;
        std::optional<std::uint64_t> since;  // the frame the changes are told against
        bool toldOfTheChange;                // false: the word claims nothing changed
        bool tracked;                        // the next frame's changes will be told
    };
    struct TrackedCase {
        const char* name;
        int fromHeight;  // of the pixels read; scaled into 1920x1080 when larger
        std::vector<Step> steps;
        int unreadBands;  // at the last step; -1: some, not all
        int reusedBands;  // at the last step; -1: some, not all
    };
    const int rowsPerBand = mcuRowsPerBand(1920, 1080);
    const int bands = ((1080 + 15) / 16 + rowsPerBand - 1) / rowsPerBand;
    const Step tracked1{false, 60, 1, std::nullopt, false, true};
    const TrackedCase cases[] = {
        {"told of the change since the tracked frame",
         1080,
         {tracked1, {true, 60, 2, 1, true, true}},
         -1,
         -1},
        {"scaled, told of the change since the tracked frame",
         1440,
         {tracked1, {true, 60, 2, 1, true, true}},
         -1,
         -1},
        {"told of nothing changed since another frame",
         1080,
         {tracked1, {true, 60, 2, 7, false, true}},
         0,
         0},
        {"not told what changed",
         1080,
         {tracked1, {false, 60, 2, std::nullopt, false, true}},
         0,
         0},
        {"an encode at another quality came between",
         1080,
         {tracked1, {false, 40, 0, std::nullopt, false, false}, {true, 60, 2, 1, true, true}},
         0,
         0},
        {"an untracked frame told of the change since a tracked one",
         1080,
         {tracked1, {true, 60, 2, 1, true, false}},
         0,
         0},
        {"an untracked frame after a tracked one keeps its pixels",
         1080,
         {tracked1, {true, 60, 2, 1, true, false}, {true, 60, 3, std::nullopt, false, false}},
         0,
         bands},
        {"a tracked frame after an untracked one",
         1080,
         {{false, 60, 1, std::nullopt, false, false},
          {false, 60, 2, 1, false, true},
          {true, 60, 3, 2, true, true}},
         -1,
         -1},
    };
    for (bool parallel : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (parallel ? ", two threads" : ", one thread"));
            const bool scaled = c.fromHeight != 1080;
            const int fromWidth = scaled ? 2560 : 1920;
            const Image first = picture(fromWidth, c.fromHeight, 13);
            Image second = first;
            repaint(second, 700, c.fromHeight / 2, 200, 100);
            const std::vector<RowSpan> rows = {{c.fromHeight / 2, c.fromHeight / 2 + 100}};

            BandedEncoder encoder(parallel);
            std::span<const std::uint8_t> last;
            for (const Step& step : c.steps) {
                const Image& from = step.changed ? second : first;
                const FrameChanges changes{
                    step.frame, step.since,
                    step.toldOfTheChange ? std::span(rows) : std::span<const RowSpan>(),
                    step.tracked};
                const std::optional<std::uint64_t> source =
                    step.frame != 0 ? std::optional<std::uint64_t>(1) : std::nullopt;
                last = encodeScreen(encoder, from, step.quality, rowsPerBand, source, changes);
                ASSERT_FALSE(last.empty());
            }
            if (c.unreadBands < 0) {
                EXPECT_GT(encoder.bandsTakenUnread(), 0);
                EXPECT_LT(encoder.bandsTakenUnread(), bands);
            } else {
                EXPECT_EQ(encoder.bandsTakenUnread(), c.unreadBands);
            }
            if (c.reusedBands < 0) {
                EXPECT_GT(encoder.reusedBands(), 0);
                EXPECT_LT(encoder.reusedBands(), bands);
            } else {
                EXPECT_EQ(encoder.reusedBands(), c.reusedBands);
            }

            const Image& shown = c.steps.back().changed ? second : first;
            const Image whole = scaled ? boxScaled(shown, 1920, 1080) : shown;
            const std::vector<std::uint8_t> fresh =
                oneThread(whole, 60, rowsPerBand * ((1920 + 15) / 16));
            EXPECT_TRUE(std::equal(last.begin(), last.end(), fresh.begin(), fresh.end()))
                << "last " << last.size() << " bytes, fresh " << fresh.size();
        }
    }
}

}  // namespace
}  // namespace peerlet
