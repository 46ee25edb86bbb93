// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/pointer_input.h"

#include <utility>

#include "pokelet/text/wheel_clicks.h"
#include "pokelet/x11/main_display.h"
#include "pokelet/x11/pointer_buttons.h"
#include "pokelet/x11/xtest_input.h"
#include "x11/queries.h"

namespace pokelet::x11 {

// Converts between request and root coordinates with a cached main display origin, and remembers
// the pointer's place so that a button event can go without a motion. Events read from the
// connection have to reach notice(), or the cached origin goes stale. beginRequest() and
// endRequest() limit how long the remembered place counts.
PointerInput::PointerInput(std::shared_ptr<::x11::Connection> connection)
    : connection_(std::move(connection)) {
    watchMonitors(*connection_);
}

void PointerInput::notice(const xcb_generic_event_t& event) {
    if (isMonitorChange(*connection_, event)) {
        // Only forgets the origin; the next origin() call asks the server, so a burst of change
        // events costs one query.
        origin_.reset();
    }
}

Point PointerInput::origin() {
    if (!origin_) {
        origin_ = mainDisplayOrigin(*connection_);
    }
    return *origin_;
}

std::optional<Point> PointerInput::locate() {
    auto reply = ::x11::queryPointer(*connection_);
    if (!reply) {
        return std::nullopt;
    }
    Point o = origin();
    at_ = Point{reply->root_x - o.x, reply->root_y - o.y};
    return at_;
}

std::optional<PointerState> PointerInput::state() {
    auto reply = ::x11::queryPointer(*connection_);
    if (!reply) {
        return std::nullopt;
    }
    Point o = origin();
    return PointerState{Point{reply->root_x - o.x, reply->root_y - o.y},
                        buttonsDownIn(reply->mask)};
}

void PointerInput::beginRequest() {
    // With no remembered place, no query is sent. Otherwise locate() overwrites it with the
    // present one, and if the server gives no reply it is dropped, so button() will move first.
    if (at_ && !locate()) {
        at_.reset();
    }
}

void PointerInput::move(Point to) {
    at_ = to;
    // With the main display at (1920, 0), a move to (10, 20) goes to (1930, 20) on the root
    // window, while at_ keeps (10, 20).
    Point o = origin();
    fakeMotion(*connection_, Point{to.x + o.x, to.y + o.y});
}

void PointerInput::button(std::uint8_t button, bool press, Point at) {
    // An empty at_ differs from every point, so an unknown place also leads to a move.
    if (at_ != at) {
        move(at);
    }
    fakeButton(*connection_, button, press);
}

void PointerInput::scroll(std::int32_t wheel1, std::int32_t wheel2) {
    for (const auto& w : text::wheelClicks(wheel1, wheel2)) {
        for (int i = 0; i < w.count; ++i) {
            fakeButton(*connection_, w.button, true);
            fakeButton(*connection_, w.button, false);
        }
    }
}

}  // namespace pokelet::x11
