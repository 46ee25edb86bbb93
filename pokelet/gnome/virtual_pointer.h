// SPDX-License-Identifier: Apache-2.0
// The pointer of the RemoteDesktop session: absolute motion through the
// monitors' streams, buttons (and the ones it holds), and wheel clicks.
// Private to pokelet/gnome.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "pokelet/gnome/remote_desktop.h"
#include "pokelet/platform.h"

namespace pokelet::gnome {

class VirtualPointer {
  public:
    explicit VirtualPointer(RemoteDesktop& session) : session_(session) {}

    // Moves to `p` in request coordinates: the place it went (kept on the
    // monitors), or nothing when Mutter did not take the motion.
    std::optional<Point> moveTo(Point p);
    // Presses or releases a button of the port (MouseButton::…); false when
    // Mutter did not take it or the button is beyond the eighth.
    bool button(std::int32_t mouseButton, bool pressed);
    // The buttons this pointer holds down, ascending.
    std::vector<std::int32_t> buttonsDown() const;
    // The wheel clicks of a scroll event's wheel1 (vertical) and wheel2.
    bool scroll(std::int32_t wheel1, std::int32_t wheel2);
    // Every button this pointer holds goes up.
    bool releaseAll();

  private:
    RemoteDesktop& session_;
    std::bitset<8> down_;  // by the port's button number
};

}  // namespace pokelet::gnome
