// SPDX-License-Identifier: Apache-2.0
// The banded encoder against libjpeg writing the same image in one piece with
// the same restart interval: the same bytes, and so the same pixels.
#include "peerlet/banded_jpeg.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include "peerlet/jpeg.h"
#include "tests/support/fake_capture_platform.h"

namespace peerlet {
namespace {

// A screen-like picture: flat areas, edges, and some noise, so that every
// band has both cheap and expensive blocks.
Image picture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    return test_support::makeImage(width, height, [&](int x, int y) -> std::uint32_t {
        if ((x / 37 + y / 23) % 3 == 0) {
            return random() & 0xffffffu;
        }
        return ((x * 7) & 0xff) << 16 | ((y * 3) & 0xff) << 8 | ((x + y) & 0xff);
    });
}

// What TurboJPEG writes for a 4:2:0 image below quality 96, in one piece,
// with `restartInterval` MCUs (0: none) between restart markers.
std::vector<std::uint8_t> oneThread(const Image& image, int quality, int restartInterval) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_FASTEST;
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    cinfo.restart_interval = static_cast<unsigned>(restartInterval);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(image.data() + static_cast<std::size_t>(cinfo.next_scanline) *
                                                    static_cast<std::size_t>(image.stride));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

std::vector<std::uint8_t> decodedRgb(std::span<const std::uint8_t> jpeg, int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    tjhandle handle = tjInitDecompress();
    const int status =
        tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0);
    tjDestroy(handle);
    EXPECT_EQ(status, 0) << tjGetErrorStr();
    return rgb;
}

struct BandCase {
    const char* name;
    int width, height, rowsPerBand, quality;
};

TEST(BandedJpegTest, StitchedBandsAreTheOneThreadEncodeWithThatRestartInterval) {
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
        BandedJpegEncoder encoder(parallel);
        for (const auto& c : cases) {
            const Image image = picture(c.width, c.height, static_cast<unsigned>(c.width));
            const int mcuRows = (c.height + 15) / 16;
            const int interval =
                c.rowsPerBand >= mcuRows ? 0 : c.rowsPerBand * ((c.width + 15) / 16);
            const std::vector<std::uint8_t> reference = oneThread(image, c.quality, interval);
            const std::vector<std::uint8_t> plain = jpeg(image, c.quality);
            // Told beforehand or not, the worker takes part in the same job.
            for (bool expected : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (parallel ? ", two threads" : ", one thread") +
                             (expected ? ", expected" : ""));
                if (expected) {
                    encoder.expect();
                }
                const auto banded =
                    encoder.encode({image.data(), image.width, image.height, image.stride},
                                   c.quality, c.rowsPerBand);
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

// Paints a rectangle of the image a colour it does not have there.
void repaint(Image& image, int x0, int y0, int width, int height) {
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            std::uint8_t* p = image.pixels.data() + static_cast<std::size_t>(y) * image.stride +
                              static_cast<std::size_t>(x) * 4;
            p[0] = static_cast<std::uint8_t>(p[0] ^ 0x5a);
            p[2] = static_cast<std::uint8_t>(p[2] + 77);
        }
    }
}

PixelView viewOf(const Image& image) {
    return {image.data(), image.width, image.height, image.stride};
}

// `image` box-filtered to width x height in one piece: what scaling band by
// band must give.
Image boxScaled(const Image& image, int width, int height) {
    Image whole;
    whole.width = width;
    whole.height = height;
    whole.stride = width * 4;
    whole.pixels.resize(static_cast<std::size_t>(whole.stride) * static_cast<std::size_t>(height));
    EXPECT_EQ(
        libyuv::ARGBScale(image.data(), image.stride, image.width, image.height,
                          whole.pixels.data(), whole.stride, width, height, libyuv::kFilterBox),
        0);
    return whole;
}

// A screen encoded as peerlet encodes one into 1920x1080: as it is when it
// has that size, box-filtered band by band when it is larger.
std::span<const std::uint8_t> encodeScreen(BandedJpegEncoder& encoder, const Image& screen,
                                           int quality, int rowsPerBand,
                                           std::optional<std::uint64_t> source,
                                           const FrameChanges& changes) {
    const PixelView view = viewOf(screen);
    if (screen.width == 1920 && screen.height == 1080) {
        return encoder.encode(view, quality, rowsPerBand, source, nullptr, changes);
    }
    return encoder.encode({nullptr, 1920, 1080, 0}, quality, rowsPerBand, source, &view, changes);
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

TEST(BandedJpegTest, ARepeatEncodeReusesUnchangedBandsAndIsStillTheFreshJpeg) {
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
            BandedJpegEncoder encoder(parallel);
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
            ASSERT_FALSE(encoder.encode(viewOf(first), 60, rowsPerBand, 1).empty());
            const auto repeat = encoder.encode(viewOf(second), c.quality, rowsPerBand, c.source);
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
TEST(BandedJpegTest, BandsAreReusedOnlyFromTheEncodeJustBefore) {
    constexpr int kWidth = 640, kHeight = 480;
    const int rowsPerBand = mcuRowsPerBand(kWidth, kHeight);
    const Image screen = picture(kWidth, kHeight, 9);
    const Image other = picture(kWidth, kHeight, 10);
    struct Between {
        const char* name;
        std::function<void(BandedJpegEncoder&)> step;
        bool reuses;
    };
    const Between cases[] = {
        {"nothing", [](BandedJpegEncoder&) {}, true},
        {"an encode of other pixels without a source",
         [&](BandedJpegEncoder& e) { (void)e.encode(viewOf(other), 60, rowsPerBand); }, false},
        {"an encode of the same pixels at another quality",
         [&](BandedJpegEncoder& e) { (void)e.encode(viewOf(screen), 30, rowsPerBand, 1); }, false},
        {"an encode of other pixels in other bands",
         [&](BandedJpegEncoder& e) { (void)e.encode(viewOf(other), 60, rowsPerBand / 2, 1); },
         false},
        {"a failed encode",
         [&](BandedJpegEncoder& e) {
             EXPECT_TRUE(e.encode({screen.data(), kWidth, kHeight, 8}, 60, rowsPerBand, 1).empty());
         },
         false},
        {"a one-band encode of other pixels",
         [&](BandedJpegEncoder& e) { (void)e.encode(viewOf(other), 60, 1000, 1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BandedJpegEncoder encoder(true);
        ASSERT_FALSE(encoder.encode(viewOf(screen), 60, rowsPerBand, 1).empty());
        c.step(encoder);
        const auto again = encoder.encode(viewOf(screen), 60, rowsPerBand, 1);
        EXPECT_EQ(encoder.reusedBands() > 0, c.reuses);
        const std::vector<std::uint8_t> fresh =
            oneThread(screen, 60, rowsPerBand * ((kWidth + 15) / 16));
        EXPECT_TRUE(std::equal(again.begin(), again.end(), fresh.begin(), fresh.end()));
    }
}

// A large screen is scaled band by band on the threads that encode the
// bands; the JPEG is the one of the whole screen scaled at once, and a repeat
// after a change of the screen is still that.
TEST(BandedJpegTest, ScalingBandByBandIsScalingTheWholeImage) {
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
        const int mcuRows = (c.height + 15) / 16;
        const int interval = rowsPerBand >= mcuRows ? 0 : rowsPerBand * ((c.width + 15) / 16);
        BandedJpegEncoder encoder(true);
        for (const Image* screen : {&large, static_cast<const Image*>(&changed)}) {
            const Image whole = boxScaled(*screen, c.width, c.height);
            const PixelView from = viewOf(*screen);
            const auto banded =
                encoder.encode({nullptr, c.width, c.height, 0}, 60, rowsPerBand, 1, &from);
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

// Where the maker of the pixels tells which rows changed since the frame the
// kept bands came from, the bands that read none of them are taken without a
// look. That word counts only for that frame: told of another one, or after
// anything else came between, every band is compared, and a wrong word is
// not believed. Scaled bands read a few rows beyond their own.
TEST(BandedJpegTest, KnownChangesSpareTheComparisonOnlyOfTheFrameTheyFollow) {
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

            BandedJpegEncoder encoder(parallel);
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
TEST(BandedJpegTest, ATrackedFrameKeepsOnlyItsBytes) {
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

            BandedJpegEncoder encoder(parallel);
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

TEST(BandedJpegTest, ScreensAreCutIntoBandsThatFitARestartInterval) {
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

TEST(BandedJpegTest, NothingToEncodeGivesNoBytes) {
    BandedJpegEncoder encoder(true);
    const Image image = picture(8, 8, 1);
    EXPECT_TRUE(encoder.encode({nullptr, 8, 8, 32}, 50, 1).empty());
    EXPECT_TRUE(encoder.encode({image.data(), 8, 8, 16}, 50, 1).empty());  // stride too short
    EXPECT_TRUE(encoder.encode({image.data(), 0, 8, 32}, 50, 1).empty());
    // Bands wider than a restart interval can count.
    EXPECT_TRUE(encoder.encode({image.data(), 8, 8, 32}, 50, 0).empty());
}

}  // namespace
}  // namespace peerlet
