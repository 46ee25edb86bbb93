// SPDX-License-Identifier: Apache-2.0
#include "pokelet/text/pointer_codes.h"

#include <linux/input-event-codes.h>

#include <cstddef>

#include "pokelet/platform.h"
#include "pokelet/text/wheel_clicks.h"

namespace pokelet::text {

std::optional<std::uint32_t> linuxButton(std::int32_t button) {
    if (button < 0 || button > 7) {
        return std::nullopt;
    }
    return button == MouseButton::Right    ? BTN_RIGHT
           : button == MouseButton::Center ? BTN_MIDDLE
           : button == MouseButton::Left   ? BTN_LEFT
                                           : static_cast<std::uint32_t>(BTN_LEFT + button);
}

std::vector<std::int32_t> buttonsDown(const std::bitset<8>& down) {
    std::vector<std::int32_t> out;
    for (std::size_t b = 0; b < down.size(); ++b) {
        if (down.test(b)) {
            out.push_back(static_cast<std::int32_t>(b));
        }
    }
    return out;
}

std::vector<AxisSteps> axisSteps(std::int32_t wheel1, std::int32_t wheel2) {
    std::vector<AxisSteps> out;
    for (const auto& w : wheelClicks(wheel1, wheel2)) {
        // Buttons 4 and 5 are up and down, 6 and 7 left and right.
        const bool vertical = w.button == 4 || w.button == 5;
        const int sign = (w.button == 5 || w.button == 7) ? 1 : -1;
        out.push_back({vertical, sign * w.count});
    }
    return out;
}

}  // namespace pokelet::text
