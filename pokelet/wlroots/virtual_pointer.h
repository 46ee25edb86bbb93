// SPDX-License-Identifier: Apache-2.0
// The seat's virtual pointer (wlroots' virtual-pointer protocol): absolute
// motion over the box around every output, buttons, and wheel clicks.
// Private to pokelet/wlroots.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "pokelet/platform.h"
#include "wayland/proxy.h"
#include "wayland/session.h"

namespace pokelet::wlroots {

class VirtualPointer {
  public:
    VirtualPointer(zwlr_virtual_pointer_manager_v1* manager, wl_seat* seat);

    // Moves to `p` in request coordinates, whose origin is the first
    // output's corner: the place sent (rounded and kept within the box
    // around the outputs), in those coordinates; nothing when no output has
    // an area to move over.
    std::optional<Point> moveTo(const std::vector<const ::wayland::Output*>& outputs, Point p);
    // Presses or releases a button of the port (MouseButton::…); nothing for
    // a button beyond the eighth.
    void button(std::int32_t mouseButton, bool pressed);
    // The buttons this pointer holds down, ascending.
    std::vector<std::int32_t> buttonsDown() const;
    // The wheel clicks of a scroll event's wheel1 (vertical) and wheel2.
    void scroll(std::int32_t wheel1, std::int32_t wheel2);

  private:
    ::wayland::Owned<zwlr_virtual_pointer_v1> pointer_;
    std::bitset<8> down_;  // by the port's button number
};

}  // namespace pokelet::wlroots
