// SPDX-License-Identifier: Apache-2.0
// The pointer half of KWin's fake input: absolute motion over the outputs,
// buttons, and wheel clicks. Private to pokelet/kde.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "pokelet/platform.h"
#include "wayland/session.h"

struct org_kde_kwin_fake_input;

namespace pokelet::kde {

class FakePointer {
  public:
    explicit FakePointer(org_kde_kwin_fake_input* input) : input_(input) {}

    // Moves to `p` in request coordinates, whose origin is the first
    // output's corner: the place sent (kept within the box around the
    // outputs), in those coordinates; nothing when no output has an area.
    std::optional<Point> moveTo(const std::vector<const ::wayland::Output*>& outputs, Point p);
    // Presses or releases a button of the port (MouseButton::...); nothing
    // for a button beyond the eighth.
    void button(std::int32_t mouseButton, bool pressed);
    // The buttons this pointer holds down, ascending.
    std::vector<std::int32_t> buttonsDown() const;
    // The wheel clicks of a scroll event's wheel1 (vertical) and wheel2.
    void scroll(std::int32_t wheel1, std::int32_t wheel2);
    // Every button it holds goes up.
    void releaseAll();

  private:
    org_kde_kwin_fake_input* input_;
    std::bitset<8> down_;  // by the port's button number
};

}  // namespace pokelet::kde
