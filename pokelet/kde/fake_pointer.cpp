// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/fake_pointer.h"

#include <wayland-client.h>

#include <algorithm>

#include "pokelet/text/pointer_codes.h"
#include "wayland/protocols/fake-input-client.h"

namespace pokelet::kde {

namespace {

using ::wayland::Output;

// One wheel click as libinput reports it: 15 degrees, 15 units of axis.
constexpr double kAxisPerClick = 15.0;

}  // namespace

// KWin places an absolute position in its global space, where the outputs
// lie at their logical positions.
std::optional<Point> FakePointer::moveTo(const std::vector<const Output*>& outputs, Point p) {
    if (outputs.empty()) {
        return std::nullopt;
    }
    std::int32_t x0 = outputs[0]->x, y0 = outputs[0]->y, x1 = x0, y1 = y0;
    for (const Output* o : outputs) {
        x0 = std::min(x0, o->x);
        y0 = std::min(y0, o->y);
        x1 = std::max(x1, o->x + o->width);
        y1 = std::max(y1, o->y + o->height);
    }
    if (x1 <= x0 || y1 <= y0) {
        return std::nullopt;
    }
    const double gx = std::clamp(p.x + outputs[0]->x, double(x0), double(x1 - 1));
    const double gy = std::clamp(p.y + outputs[0]->y, double(y0), double(y1 - 1));
    org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_double(gx),
                                                    wl_fixed_from_double(gy));
    // What KWin is given is what a fixed-point number holds.
    return Point{wl_fixed_to_double(wl_fixed_from_double(gx)) - outputs[0]->x,
                 wl_fixed_to_double(wl_fixed_from_double(gy)) - outputs[0]->y};
}

void FakePointer::button(std::int32_t mouseButton, bool pressed) {
    if (auto code = text::linuxButton(mouseButton)) {
        org_kde_kwin_fake_input_button(
            input_, *code,
            pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        down_.set(static_cast<std::size_t>(mouseButton), pressed);
    }
}

std::vector<std::int32_t> FakePointer::buttonsDown() const {
    return text::buttonsDown(down_);
}

void FakePointer::scroll(std::int32_t wheel1, std::int32_t wheel2) {
    for (const auto& a : text::axisSteps(wheel1, wheel2)) {
        // On Wayland a positive value scrolls down or right, one event a click.
        const int sign = a.steps > 0 ? 1 : -1;
        const std::uint32_t axis =
            a.vertical ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL;
        for (int i = 0; i < sign * a.steps; ++i) {
            org_kde_kwin_fake_input_axis(input_, axis, wl_fixed_from_double(sign * kAxisPerClick));
        }
    }
}

void FakePointer::releaseAll() {
    for (std::int32_t b : buttonsDown()) {
        button(b, false);
    }
}

}  // namespace pokelet::kde
