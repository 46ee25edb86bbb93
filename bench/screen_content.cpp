// SPDX-License-Identifier: Apache-2.0
#include "screen_content.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace bench {

namespace {

using peerlet::Image;

// Small, fast and deterministic: the same picture on every run.
struct XorShift {
    // The state must never be zero, because these shifts map zero to zero and next() would then
    // return nothing else. From a non-zero start it cannot get there, since each step is
    // reversible.
    std::uint32_t state = 2463534242u;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

struct Canvas {
    Image image;

    Canvas(int width, int height) {
        image.width = width;
        image.height = height;
        image.stride = width * 4;
        // Filling with 0xff makes the canvas opaque white. Both factors are widened before the
        // multiplication so that it does not overflow an int.
        image.pixels.assign(
            static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(height), 0xff);
    }

    void set(int x, int y, int r, int g, int b) {
        // Pixels outside the image are dropped, so callers may pass areas that hang over an edge.
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
            return;
        }
        std::uint8_t* p = &image.pixels[static_cast<std::size_t>(y) * image.stride +
                                        4 * static_cast<std::size_t>(x)];
        // The bytes are stored blue first although the parameters start with red. Without the
        // clamp, the sums from photo(), which can leave 0 to 255, would wrap in the cast.
        p[0] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
        p[2] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
        p[3] = 0xff;
    }

    void fill(int x0, int y0, int w, int h, int r, int g, int b) {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                set(x, y, r, g, b);
            }
        }
    }
};

// Smooth colour fields with fine grain, like a photograph.
void photo(Canvas& c, int x0, int y0, int w, int h, double seed, XorShift& random) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            const double u = (x - x0) / static_cast<double>(w);
            const double v = (y - y0) / static_cast<double>(h);
            // The remainder is 0 to 12, so the grain runs from -6 to 6. One number is drawn per
            // pixel, even if set() drops it, so the size of the area decides which numbers later
            // drawing gets.
            const int grain = static_cast<int>(random.next() % 13) - 6;
            const double hills = std::sin(u * 9 + seed) * std::cos(v * 7 - seed) +
                                 0.5 * std::sin((u + v) * 23 + seed * 2);
            c.set(x, y, static_cast<int>(90 + 70 * hills + 60 * v) + grain,
                  static_cast<int>(120 + 50 * std::sin(u * 5 + v * 3 + seed)) + grain,
                  static_cast<int>(150 - 60 * hills + 40 * u) + grain);
        }
    }
}

// Lines of proportional "text": strokes and dots of glyph height, grouped
// into words, dark on a light background.
void text(Canvas& c, int x0, int y0, int w, int h, XorShift& random, int size) {
    const int lineHeight = size * 2;
    // Baselines lie two glyph sizes apart, and an area of at most lineHeight + 2 rows stays empty.
    // The menu bar of a 1080-row desktop has 23 rows: with size 10 the first baseline is 20, below
    // the limit of 21, so one line fits.
    for (int baseline = y0 + lineHeight; baseline < y0 + h - 2; baseline += lineHeight) {
        int x = x0 + 6;
        // Gives a ragged right margin by taking up to a third of the width away. The width must be
        // at least 3, as w / 3 is the divisor.
        const int lineEnd =
            x0 + w - 6 - static_cast<int>(random.next() % static_cast<unsigned>(w / 3));
        while (x < lineEnd) {
            const int letters = 2 + static_cast<int>(random.next() % 8);
            for (int i = 0; i < letters && x < lineEnd; ++i) {
                const int glyphWidth = size / 2 + static_cast<int>(random.next() % 3);
                const bool tall = random.next() % 4 == 0;
                // About one letter in four has full height. Size 11 gives 11 rows for those and 7
                // for the others.
                const int top = baseline - (tall ? size : size * 2 / 3);
                const std::uint32_t shape = random.next();
                for (int gx = 0; gx < glyphWidth; ++gx) {
                    for (int y = top; y < baseline; ++y) {
                        const bool edge = gx == 0 || gx == glyphWidth - 1 || y == top ||
                                          y == baseline - 1 || y == (top + baseline) / 2;
                        // Ink goes only on the outline and the middle bar, where the bit of
                        // `shape` chosen by gx + y is set. The mask keeps the shift below 32
                        // however large y gets.
                        if (edge && ((shape >> ((gx + y) & 31)) & 1)) {
                            c.set(x + gx, y, 30, 30, 35);
                        }
                    }
                }
                x += glyphWidth + 1;
            }
            x += size / 2 + 1;
        }
    }
}

void window(Canvas& c, int x, int y, int w, int h, XorShift& random, int textSize) {
    // Painted back to front: a frame reaching one pixel beyond the rectangle, the 28-row title bar
    // with its buttons, the body, then the text. A later fill covers an earlier one, so the order
    // matters.
    c.fill(x - 1, y - 1, w + 2, h + 2, 150, 150, 150);
    c.fill(x, y, w, 28, 232, 232, 236);
    c.fill(x + 10, y + 9, 11, 11, 236, 95, 87);
    c.fill(x + 28, y + 9, 11, 11, 245, 190, 80);
    c.fill(x + 46, y + 9, 11, 11, 98, 197, 84);
    c.fill(x, y + 28, w, h - 28, 252, 252, 252);
    text(c, x + 8, y + 30, w - 16, h - 32, random, textSize);
}

}  // namespace

Image desktop(int width, int height) {
    Canvas c(width, height);
    // One generator serves all the parts below. Adding, resizing or reordering a part that draws
    // from it changes the random content of what follows, and with it the benchmark picture.
    XorShift random;
    const auto sx = [&](double f) { return static_cast<int>(f * width); };
    const auto sy = [&](double f) { return static_cast<int>(f * height); };

    photo(c, 0, 0, width, height, 0.7, random);     // wallpaper
    c.fill(0, 0, width, sy(0.022), 236, 236, 240);  // menu bar
    text(c, 8, 0, sx(0.4), sy(0.022), random, 10);
    window(c, sx(0.04), sy(0.07), sx(0.46), sy(0.78), random, 11);  // editor
    window(c, sx(0.53), sy(0.09), sx(0.43), sy(0.40), random, 9);   // terminal-like
    window(c, sx(0.53), sy(0.53), sx(0.43), sy(0.34), random, 12);  // photo viewer
    // Painted over the window's text. Starting 34 rows down clears the 28-row title bar and leaves
    // a border of 6 pixels, as on the other sides.
    photo(c, sx(0.53) + 6, sy(0.53) + 34, sx(0.43) - 12, sy(0.34) - 40, 2.1, random);
    c.fill(sx(0.25), sy(0.93), sx(0.5), sy(0.06), 210, 215, 225);  // dock
    for (int i = 0; i < 14; ++i) {
        const std::uint32_t colour = random.next();
        // The step is wider than the icon, which leaves the gaps: at width 1920 the step is 67
        // pixels and the icon 57.
        c.fill(sx(0.255) + i * sx(0.035), sy(0.937), sx(0.03), sy(0.05),
               static_cast<int>(colour & 0xff), static_cast<int>((colour >> 8) & 0xff),
               static_cast<int>((colour >> 16) & 0xff));
    }
    return c.image;
}

Image fineDetail(int width, int height) {
    Canvas c(width, height);
    XorShift random;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int level = (random.next() & 1) ? 255 : 0;
            c.set(x, y, level, level, level);
        }
    }
    return c.image;
}

}  // namespace bench
