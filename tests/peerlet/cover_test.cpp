// SPDX-License-Identifier: Apache-2.0
// The hidden-area arithmetic of the capture backend, without a server: which
// pixels of the captured area show a hidden window, given the windows'
// shapes in stacking order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "peerlet/cover.h"

namespace {

using peerlet::Box;
using peerlet::hiddenArea;
using peerlet::paintBlack;
using peerlet::StackedWindow;

// The boxes as a picture of `area`, one character per pixel: '#' covered once,
// '2' covered twice (overlapping boxes are a fault too), '.' not covered.
std::vector<std::string> picture(const std::vector<Box>& boxes, const Box& area) {
    std::vector<std::string> rows(static_cast<std::size_t>(area.y1 - area.y0),
                                  std::string(static_cast<std::size_t>(area.x1 - area.x0), '.'));
    for (const Box& b : boxes) {
        for (int y = b.y0; y < b.y1; ++y) {
            for (int x = b.x0; x < b.x1; ++x) {
                if (x < area.x0 || x >= area.x1 || y < area.y0 || y >= area.y1) {
                    rows.at(0) = "outside the area";
                    return rows;
                }
                char& c = rows[static_cast<std::size_t>(y - area.y0)]
                              [static_cast<std::size_t>(x - area.x0)];
                c = c == '.' ? '#' : '2';
            }
        }
    }
    return rows;
}

TEST(HiddenArea, IsWhereAHiddenWindowIsTopmostInsideTheArea) {
    const Box area{0, 0, 8, 4};
    struct Case {
        const char* name;
        std::vector<StackedWindow> windows;  // bottom-most first
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no windows", {}, {"........", "........", "........", "........"}},
        {"a shown window alone",
         {{{{1, 1, 4, 3}}, false}},
         {"........", "........", "........", "........"}},
        {"a hidden window alone",
         {{{{1, 1, 4, 3}}, true}},
         {"........", ".###....", ".###....", "........"}},
        {"a hidden window reaching out of the area is clipped",
         {{{{-5, -5, 3, 2}}, true}},
         {"###.....", "###.....", "........", "........"}},
        {"a hidden window outside the area",
         {{{{10, 0, 12, 4}}, true}},
         {"........", "........", "........", "........"}},
        {"a shown window over part of a hidden one",
         {{{{0, 0, 6, 4}}, true}, {{{2, 1, 8, 3}}, false}},
         {"######..", "##......", "##......", "######.."}},
        {"a hidden window over a shown one",
         {{{{0, 0, 6, 4}}, false}, {{{2, 1, 8, 3}}, true}},
         {"........", "..######", "..######", "........"}},
        {"a shown window with a hole shows the hidden one through it",
         {{{{0, 0, 8, 4}}, true}, {{{0, 0, 3, 4}, {5, 0, 8, 4}}, false}},
         {"...##...", "...##...", "...##...", "...##..."}},
        {"a shaped hidden window covers only its shape",
         {{{{1, 0, 3, 1}, {0, 1, 4, 3}, {1, 3, 3, 4}}, true}},
         {".##.....", "####....", "####....", ".##....."}},
        {"two hidden windows overlapping are covered once",
         {{{{0, 0, 5, 3}}, true}, {{{3, 1, 8, 4}}, true}},
         {"#####...", "########", "########", "...#####"}},
        {"a hidden window sandwiched between shown ones",
         {{{{0, 0, 8, 4}}, false}, {{{1, 0, 7, 4}}, true}, {{{3, 0, 5, 4}}, false}},
         {".##..##.", ".##..##.", ".##..##.", ".##..##."}},
        {"empty shape boxes hide nothing",
         {{{{2, 2, 2, 4}, {3, 1, 1, 3}}, true}},
         {"........", "........", "........", "........"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picture(hiddenArea(c.windows, area), area), c.expected);
    }
}

TEST(HiddenArea, FollowsAnAreaThatDoesNotStartAtTheOrigin) {
    const Box area{100, 50, 104, 52};
    std::vector<StackedWindow> windows = {{{{98, 51, 102, 60}}, true}};
    EXPECT_EQ(picture(hiddenArea(windows, area), area), (std::vector<std::string>{"....", "##.."}));
}

TEST(PaintBlack, ClearsTheBoxesInsideTheAreaAndNothingElse) {
    // A 4x3 image of the area (10, 20)-(14, 23), every byte 0xff, rows
    // padded to 20 bytes.
    const Box area{10, 20, 14, 23};
    const int stride = 20;
    std::vector<std::uint8_t> pixels(stride * 3, 0xff);
    paintBlack(pixels.data(), stride, area, {{11, 21, 13, 22}, {13, 22, 99, 99}});
    auto black = [&](int x, int y) {
        const std::uint8_t* p = pixels.data() + y * stride + x * 4;
        return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
    };
    std::vector<std::string> seen;
    for (int y = 0; y < 3; ++y) {
        std::string row;
        for (int x = 0; x < 4; ++x) {
            row += black(x, y) ? '#' : '.';
        }
        seen.push_back(row);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"....", ".##.", "...#"}));
    // The padding after each row stays as it was.
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(pixels[static_cast<std::size_t>(y * stride + 16)], 0xff);
    }
}

// Shapes of a hundred thousand boxes, as a hostile or odd client may set,
// cost bounded work and cover more, never less.
TEST(HiddenArea, IntricateShapesCoverTheirBoundingBoxOrHideNothing) {
    const Box area{0, 0, 1000, 400};
    StackedWindow dotted;  // one pixel in every other column of 100 rows
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 1000; x += 2) {
            dotted.shape.push_back({x, y, x + 1, y + 1});
        }
    }
    ASSERT_EQ(dotted.shape.size(), 50000u);
    StackedWindow plainHidden{{{0, 0, 1000, 100}}, true};

    // Hidden and intricate: its bounding box.
    StackedWindow dottedHidden = dotted;
    dottedHidden.hidden = true;
    EXPECT_EQ(hiddenArea({dottedHidden}, area), (std::vector<Box>{{0, 0, 999, 100}}));

    // Intricate above a hidden window: the hidden window stays covered whole.
    EXPECT_EQ(hiddenArea({plainHidden, dotted}, area), (std::vector<Box>{{0, 0, 1000, 100}}));

    // Many plain windows above a hidden one: the cover is never smaller than
    // where the hidden window is topmost.
    std::vector<StackedWindow> stack{{{{0, 0, 1000, 400}}, true}};
    for (int i = 0; i < 3000; ++i) {
        int x = (i * 7) % 990, y = (i * 13) % 390;
        stack.push_back({{{x, y, x + 3, y + 3}}, false});
    }
    std::vector<std::string> covered = picture(hiddenArea(stack, area), area);
    std::size_t uncovered = 0;
    for (const auto& row : covered) {
        ASSERT_EQ(row.find('2'), std::string::npos);
        uncovered += static_cast<std::size_t>(std::count(row.begin(), row.end(), '.'));
    }
    EXPECT_LE(uncovered, 3000u * 9u);
}

}  // namespace
