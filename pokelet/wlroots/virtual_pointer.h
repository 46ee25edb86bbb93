// SPDX-License-Identifier: Apache-2.0
// The seat's virtual pointer (wlroots' virtual-pointer protocol): absolute
// motion over the box around every output, buttons, and wheel clicks.
// Private to pokelet/wlroots.
#pragma once

#include <cstdint>
#include <vector>

#include "pokelet/platform.h"
#include "wayland/proxy.h"
#include "wayland/session.h"

namespace pokelet::wlroots {

class VirtualPointer {
  public:
    VirtualPointer(zwlr_virtual_pointer_manager_v1* manager, wl_seat* seat);

    // Moves to `p` in request coordinates, whose origin is the first
    // output's corner; false when no output has an area to move over.
    bool moveTo(const std::vector<const ::wayland::Output*>& outputs, Point p);
    // Presses or releases a button of the port (MouseButton::…); nothing for
    // a button beyond the eighth.
    void button(std::int32_t mouseButton, bool pressed);
    // The wheel clicks of a scroll event's wheel1 (vertical) and wheel2.
    void scroll(std::int32_t wheel1, std::int32_t wheel2);

  private:
    ::wayland::Owned<zwlr_virtual_pointer_v1> pointer_;
};

}  // namespace pokelet::wlroots
