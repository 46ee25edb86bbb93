// SPDX-License-Identifier: Apache-2.0
// The image of a capture answer as a user would see it: the base64 JPEG
// decoded to RGB pixels, and colour comparison within what JPEG does to flat
// colour.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // 0xRRGGBB
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = rgb.data() + (y * width + x) * 3;
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
};

// The bytes of base64 text; characters outside the alphabet are skipped.
std::vector<std::uint8_t> fromBase64(const std::string& text);

// An empty picture when the text is not a JPEG.
Picture decode(const std::string& base64);

// Equal within what JPEG does to flat colour away from edges.
::testing::AssertionResult looksLike(std::uint32_t got, std::uint32_t want);

}  // namespace test_support
