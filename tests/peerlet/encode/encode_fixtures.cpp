// SPDX-License-Identifier: Apache-2.0
#include "tests/peerlet/encode/encode_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include "tests/support/fake_capture_platform.h"

namespace encode_test {

using peerlet::Image;

// Cells of 37 by 23 pixels alternate between noise and a smooth gradient: x 0 to 36, y 0 to 22
// sums to 0 and is noise, while the cell to its right sums to 1 and is gradient. The generator is
// seeded from the argument, so a picture can be made again.
Image picture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    return test_support::makeImage(width, height, [&](int x, int y) -> std::uint32_t {
        if ((x / 37 + y / 23) % 3 == 0) {
            return random() & 0xffffffu;
        }
        return ((x * 7) & 0xff) << 16 | ((y * 3) & 0xff) << 8 | ((x + y) & 0xff);
    });
}

// The rectangle must lie inside the image, since nothing is clipped here.
void repaint(Image& image, int x0, int y0, int width, int height) {
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            std::uint8_t* p = image.pixels.data() + static_cast<std::size_t>(y) * image.stride +
                              static_cast<std::size_t>(x) * 4;
            // Both operations change any byte value, the sum wrapping at 256, so each pixel of the
            // rectangle differs from before.
            p[0] = static_cast<std::uint8_t>(p[0] ^ 0x5a);
            p[2] = static_cast<std::uint8_t>(p[2] + 77);
        }
    }
}

// The view borrows the pixels, so the image must outlive it.
peerlet::PixelView viewOf(const Image& image) {
    return {image.data(), image.width, image.height, image.stride};
}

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

std::vector<std::uint8_t> oneThread(const Image& image, int quality, int restartInterval) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With no buffer given, libjpeg allocates one and grows it; pointer and size are final only
    // after jpeg_finish_compress, and the caller frees it.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 4;
    // Set before jpeg_set_defaults, which chooses the JPEG's colour space from it.
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Another DCT method rounds coefficients differently, which would break comparisons byte for
    // byte.
    cinfo.dct_method = JDCT_FASTEST;
    // Luma at twice the chroma in both directions makes an MCU 16 by 16 pixels, the size
    // restartIntervalOf counts in.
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

// Counted in MCUs, partial ones included: 101 x 77 with 2 rows per band has 5 MCU rows of 7, so
// 14. A single band gives 0, meaning no restart markers.
int restartIntervalOf(int width, int height, int rowsPerBand) {
    const int mcuRows = (height + 15) / 16;
    return rowsPerBand >= mcuRows ? 0 : rowsPerBand * ((width + 15) / 16);
}

Decoded decode(std::span<const std::uint8_t> jpeg) {
    Decoded d;
    tjhandle handle = tjInitDecompress();
    int colorspace = 0;
    // The header comes first because its dimensions size the pixel buffer.
    EXPECT_EQ(tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &d.width, &d.height,
                                  &d.subsampling, &colorspace),
              0);
    d.rgb.resize(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) * 3);
    EXPECT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), d.rgb.data(), d.width, 0, d.height,
                            TJPF_RGB, 0),
              0);
    tjDestroy(handle);
    return d;
}

// The caller names the size, which must be the JPEG's own: TurboJPEG may scale down to fit a
// smaller one.
std::vector<std::uint8_t> decodedRgb(std::span<const std::uint8_t> jpeg, int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    tjhandle handle = tjInitDecompress();
    const int status =
        tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0);
    tjDestroy(handle);
    EXPECT_EQ(status, 0) << tjGetErrorStr();
    return rgb;
}

}  // namespace encode_test
