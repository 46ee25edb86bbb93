// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/virtual_pointer.h"

#include <linux/input-event-codes.h>

#include "pokelet/text/wheel_clicks.h"

namespace pokelet::gnome {

namespace {

// Linux button codes: left, right, middle, then side, extra, forward, back.
std::optional<std::uint32_t> linuxButton(std::int32_t button) {
    if (button < 0 || button > 7) {
        return std::nullopt;
    }
    return button == MouseButton::Right    ? BTN_RIGHT
           : button == MouseButton::Center ? BTN_MIDDLE
           : button == MouseButton::Left   ? BTN_LEFT
                                           : static_cast<std::uint32_t>(BTN_LEFT + button);
}

// RemoteDesktop's discrete axes.
constexpr std::uint32_t kVerticalAxis = 0;
constexpr std::uint32_t kHorizontalAxis = 1;

}  // namespace

std::optional<Point> VirtualPointer::moveTo(Point p) {
    std::optional<StreamPoint> target = streamPointFor(session_.monitors(), p);
    if (!target || !session_.motion(target->monitor, target->x, target->y)) {
        return std::nullopt;
    }
    return target->placed;
}

bool VirtualPointer::button(std::int32_t mouseButton, bool pressed) {
    std::optional<std::uint32_t> code = linuxButton(mouseButton);
    if (!code) {
        return false;
    }
    down_.set(static_cast<std::size_t>(mouseButton), pressed);
    return session_.button(*code, pressed);
}

std::vector<std::int32_t> VirtualPointer::buttonsDown() const {
    std::vector<std::int32_t> down;
    for (std::size_t b = 0; b < down_.size(); ++b) {
        if (down_.test(b)) {
            down.push_back(static_cast<std::int32_t>(b));
        }
    }
    return down;
}

bool VirtualPointer::scroll(std::int32_t wheel1, std::int32_t wheel2) {
    bool taken = true;
    for (const auto& w : text::wheelClicks(wheel1, wheel2)) {
        // Buttons 4 and 5 are up and down, 6 and 7 left and right; positive
        // steps scroll down or right.
        const bool vertical = w.button == 4 || w.button == 5;
        const int sign = (w.button == 5 || w.button == 7) ? 1 : -1;
        taken = session_.wheel(vertical ? kVerticalAxis : kHorizontalAxis, sign * w.count) && taken;
    }
    return taken;
}

bool VirtualPointer::releaseAll() {
    bool taken = true;
    for (std::int32_t b : buttonsDown()) {
        taken = button(b, false) && taken;
    }
    return taken;
}

}  // namespace pokelet::gnome
