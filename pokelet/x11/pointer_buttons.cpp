// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/pointer_buttons.h"

#include <xcb/xproto.h>

#include "pokelet/platform.h"

namespace pokelet::x11 {

// Checks the mask against a table of three button bits, so modifier and wheel bits are ignored and
// a mask with none of the three gives an empty vector.
std::vector<std::int32_t> buttonsDownIn(std::uint16_t mask) {
    struct Row {
        std::uint16_t bit;
        std::int32_t button;
    };
    // In the order of the port's numbers.
    static constexpr Row kRows[] = {{XCB_KEY_BUT_MASK_BUTTON_1, MouseButton::Left},
                                    {XCB_KEY_BUT_MASK_BUTTON_3, MouseButton::Right},
                                    {XCB_KEY_BUT_MASK_BUTTON_2, MouseButton::Center}};
    std::vector<std::int32_t> down;
    for (const Row& row : kRows) {
        // A mask of 0x500 has the bits of buttons 1 and 3 and gives Left, then Right.
        if ((mask & row.bit) != 0) {
            down.push_back(row.button);
        }
    }
    return down;
}

}  // namespace pokelet::x11
