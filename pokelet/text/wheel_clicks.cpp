// SPDX-License-Identifier: Apache-2.0
#include "pokelet/text/wheel_clicks.h"

#include <cstdlib>

namespace pokelet::text {

int clicksForPixels(std::int32_t pixels) {
    if (pixels == 0) {
        return 0;
    }
    auto distance = std::llabs(static_cast<long long>(pixels));
    auto clicks = (distance + PixelsPerWheelClick / 2) / PixelsPerWheelClick;
    return clicks < 1 ? 1 : static_cast<int>(clicks);
}

std::vector<WheelClicks> wheelClicks(std::int32_t wheel1, std::int32_t wheel2) {
    std::vector<WheelClicks> out;
    if (int n = clicksForPixels(wheel1)) {
        out.push_back({static_cast<std::uint8_t>(wheel1 > 0 ? 4 : 5), n});
    }
    if (int n = clicksForPixels(wheel2)) {
        out.push_back({static_cast<std::uint8_t>(wheel2 > 0 ? 6 : 7), n});
    }
    return out;
}

}  // namespace pokelet::text
