// SPDX-License-Identifier: Apache-2.0
// Pointer buttons and wheel clicks in the terms Linux input devices use:
// button codes from linux/input-event-codes.h and signed steps on a vertical
// or horizontal axis, as every Wayland-style input backend sends them.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace pokelet::text {

// The Linux button code for a port button number: left, right, middle, then
// side, extra, forward, back; nothing for a number outside 0 to 7.
std::optional<std::uint32_t> linuxButton(std::int32_t button);

// The port button numbers set in `down`, lowest first.
std::vector<std::int32_t> buttonsDown(const std::bitset<8>& down);

struct AxisSteps {
    bool vertical = false;
    int steps = 0;  // positive scrolls down or right
    bool operator==(const AxisSteps&) const = default;
};

// The wheel steps for a scroll event, vertical first, with the event's
// convention for wheel1 and wheel2 (a positive value scrolls up or left).
std::vector<AxisSteps> axisSteps(std::int32_t wheel1, std::int32_t wheel2);

}  // namespace pokelet::text
