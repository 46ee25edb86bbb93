// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/virtual_pointer.h"

#include "pokelet/text/pointer_codes.h"

namespace pokelet::gnome {

namespace {

// RemoteDesktop's discrete axes.
constexpr std::uint32_t kVerticalAxis = 0;
constexpr std::uint32_t kHorizontalAxis = 1;

}  // namespace

// Turns the requested point into a monitor and a position on that monitor's stream, since the
// session takes motion per stream. The returned point is the placed one, which can differ from
// `p`.
std::optional<Point> VirtualPointer::moveTo(Point p) {
    std::optional<StreamPoint> target = streamPointFor(session_.monitors(), p);
    if (!target || !session_.motion(target->monitor, target->x, target->y)) {
        return std::nullopt;
    }
    return target->placed;
}

bool VirtualPointer::button(std::int32_t mouseButton, bool pressed) {
    std::optional<std::uint32_t> code = text::linuxButton(mouseButton);
    if (!code) {
        return false;
    }
    // Recorded before sending and whatever the session answers, so releaseAll also covers a press
    // that was refused. bitset::set throws for an index of 8 or more, so the early return has to
    // filter those numbers.
    down_.set(static_cast<std::size_t>(mouseButton), pressed);
    return session_.button(*code, pressed);
}

std::vector<std::int32_t> VirtualPointer::buttonsDown() const {
    return text::buttonsDown(down_);
}

bool VirtualPointer::scroll(std::int32_t wheel1, std::int32_t wheel2) {
    bool taken = true;
    for (const auto& a : text::axisSteps(wheel1, wheel2)) {
        taken = session_.wheel(a.vertical ? kVerticalAxis : kHorizontalAxis, a.steps) && taken;
    }
    return taken;
}

bool VirtualPointer::releaseAll() {
    bool taken = true;
    // Iterates over a returned vector, so clearing bits of down_ in button does not disturb the
    // loop.
    for (std::int32_t b : buttonsDown()) {
        taken = button(b, false) && taken;
    }
    return taken;
}

}  // namespace pokelet::gnome
