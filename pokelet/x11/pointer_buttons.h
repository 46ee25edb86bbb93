// SPDX-License-Identifier: Apache-2.0
// The port's mouse buttons that QueryPointer's key-and-button mask says
// are down.
#pragma once

#include <cstdint>
#include <vector>

namespace pokelet::x11 {

// MouseButton numbers, ascending: Button1 is left, Button2 middle, Button3
// right. Buttons 4 and 5 are the vertical wheel, whose clicks the port does
// not hold, and the core mask names no button past 5.
std::vector<std::int32_t> buttonsDownIn(std::uint16_t mask);

}  // namespace pokelet::x11
