// SPDX-License-Identifier: Apache-2.0
// Pixel scroll distances as wheel clicks, for displays that scroll by
// clicks. X has no pixel scrolling in the core protocol: a wheel click is a
// press and release of button 4 (up), 5 (down), 6 (left) or 7 (right).
#pragma once

#include <cstdint>
#include <vector>

namespace pokelet::text {

// Pixels that one wheel click stands for.
inline constexpr int PixelsPerWheelClick = 50;

struct WheelClicks {
    std::uint8_t button = 0;
    int count = 0;
    bool operator==(const WheelClicks&) const = default;
};

// Clicks for one distance: rounded to the nearest whole click, and at least
// one for any distance other than 0. Nothing is carried to the next scroll.
int clicksForPixels(std::int32_t pixels);

// The clicks for a scroll event, vertical first. wheel1 and wheel2 follow the
// event's convention: a positive value moves the content down (right), which
// is scrolling up (left), buttons 4 and 6; negative values are buttons 5 and 7.
std::vector<WheelClicks> wheelClicks(std::int32_t wheel1, std::int32_t wheel2);

}  // namespace pokelet::text
