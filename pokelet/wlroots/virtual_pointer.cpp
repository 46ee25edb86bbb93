// SPDX-License-Identifier: Apache-2.0
#include "pokelet/wlroots/virtual_pointer.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "pokelet/text/pointer_codes.h"
#include "pokelet/wlroots/event_time.h"
#include "wayland/protocols/wlr-virtual-pointer-unstable-v1-client.h"

namespace pokelet::wlroots {

namespace {

using ::wayland::Output;

// One wheel click as libinput reports it: 15 degrees, 15 units of axis.
constexpr double kAxisPerClick = 15.0;

}  // namespace

// Every request in this file goes through the proxy created here. `down_` starts empty, so
// buttonsDown() reports only presses sent through this object.
VirtualPointer::VirtualPointer(zwlr_virtual_pointer_manager_v1* manager, wl_seat* seat)
    : pointer_(zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat)) {}

// The compositor maps an absolute position onto the box around every output.
std::optional<Point> VirtualPointer::moveTo(const std::vector<const Output*>& outputs, Point p) {
    if (outputs.empty()) {
        return std::nullopt;
    }
    // The box starts as a single point at the first output's corner and grows over the others.
    // Outputs at (0,0) of 1920x1080 and (-1280,0) of 1280x1024 give x from -1280 to 1920 and y
    // from 0 to 1080.
    std::int32_t x0 = outputs[0]->x, y0 = outputs[0]->y, x1 = x0, y1 = y0;
    for (const Output* o : outputs) {
        x0 = std::min(x0, o->x);
        y0 = std::min(y0, o->y);
        x1 = std::max(x1, o->x + o->width);
        y1 = std::max(y1, o->y + o->height);
    }
    // std::clamp below needs its lower bound not to exceed its upper one, which x1 - 1 would break
    // for a box without width.
    if (x1 <= x0 || y1 <= y0) {
        return std::nullopt;
    }
    // x1 and y1 lie just past the last pixel, hence the - 1. With the two outputs above, p.x =
    // -100 gives gx = -100 and dx = 1180 out of 3200.
    const double gx = std::clamp(p.x + outputs[0]->x, double(x0), double(x1 - 1));
    const double gy = std::clamp(p.y + outputs[0]->y, double(y0), double(y1 - 1));
    const long dx = std::lround(gx - x0), dy = std::lround(gy - y0);
    zwlr_virtual_pointer_v1_motion_absolute(
        pointer_.get(), eventTime(), static_cast<std::uint32_t>(dx), static_cast<std::uint32_t>(dy),
        static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0));
    zwlr_virtual_pointer_v1_frame(pointer_.get());
    // Built from the rounded offsets, so the caller learns the place sent: 10.6 comes back as 11.
    return Point{double(x0 + dx - outputs[0]->x), double(y0 + dy - outputs[0]->y)};
}

void VirtualPointer::button(std::int32_t mouseButton, bool pressed) {
    // This check must come before `down_` is touched, because std::bitset::set throws for an index
    // of 8 or more.
    if (auto code = text::linuxButton(mouseButton)) {
        zwlr_virtual_pointer_v1_button(
            pointer_.get(), eventTime(), *code,
            pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_.get());
        down_.set(static_cast<std::size_t>(mouseButton), pressed);
    }
}

std::vector<std::int32_t> VirtualPointer::buttonsDown() const {
    return text::buttonsDown(down_);
}

void VirtualPointer::scroll(std::int32_t wheel1, std::int32_t wheel2) {
    for (const auto& a : text::axisSteps(wheel1, wheel2)) {
        // On Wayland a positive value scrolls down or right, one event a click.
        const int sign = a.steps > 0 ? 1 : -1;
        const std::uint32_t axis =
            a.vertical ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL;
        // sign * steps is the number of clicks: steps of -3 sends three frames of -15 each, and 0
        // sends none.
        for (int i = 0; i < sign * a.steps; ++i) {
            zwlr_virtual_pointer_v1_axis_source(pointer_.get(), WL_POINTER_AXIS_SOURCE_WHEEL);
            zwlr_virtual_pointer_v1_axis_discrete(pointer_.get(), eventTime(), axis,
                                                  wl_fixed_from_double(sign * kAxisPerClick), sign);
            zwlr_virtual_pointer_v1_frame(pointer_.get());
        }
    }
}

}  // namespace pokelet::wlroots
