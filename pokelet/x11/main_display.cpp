// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/main_display.h"

#include <xcb/randr.h>

#include <cstdint>

#include "x11/reply.h"

namespace pokelet::x11 {

// Asks the server for the monitor list on each call and waits for the reply, so a caller that
// needs the origin often keeps it and uses isMonitorChange() to learn when to ask again. That
// works only after watchMonitors() has selected the events on the same connection. Without the
// RandrMonitors extension nothing is selected, no event counts as a change and the origin is (0,
// 0).
Point mainDisplayOrigin(const ::x11::Connection& c) {
    if (!c.has(::x11::Extension::RandrMonitors)) {
        return {};
    }
    ::x11::Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
        c.get(), xcb_randr_get_monitors(c.get(), c.root(), 1), nullptr));
    if (!reply) {
        return {};
    }
    std::optional<Point> first;
    // A primary monitor ends the loop wherever it stands in the list: with monitors at x = 0 and x
    // = 1920 and the second one primary, the result is (1920, 0).
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        Point origin{static_cast<double>(it.data->x), static_cast<double>(it.data->y)};
        if (it.data->primary != 0) {
            return origin;
        }
        if (!first) {
            first = origin;
        }
    }
    return first.value_or(Point{});
}

// Outputs and CRTCs tell through RandR's own events. Monitors that a client
// sets or deletes (xrandr --setmonitor, --delmonitor) raise none of them: the
// server tells of those with a ConfigureNotify of the root window.
void watchMonitors(const ::x11::Connection& c) {
    if (c.has(::x11::Extension::RandrMonitors)) {
        xcb_randr_select_input(c.get(), c.root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        // Setting the event mask replaces the one this connection had on the root window, so other
        // root events wanted on this connection must go into the same mask.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c.get(), c.root(), XCB_CW_EVENT_MASK, &mask);
    }
}

bool isMonitorChange(const ::x11::Connection& c, const xcb_generic_event_t& event) {
    if (!c.has(::x11::Extension::RandrMonitors)) {
        return false;
    }
    // The top bit only marks events that a client sent with SendEvent; the rest is the event code.
    auto type = event.response_type & 0x7f;
    if (type == XCB_CONFIGURE_NOTIFY) {
        return reinterpret_cast<const xcb_configure_notify_event_t&>(event).window == c.root();
    }
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c.get(), &xcb_randr_id);
    if (randr == nullptr || !randr->present) {
        return false;
    }
    // The server assigns RandR's event codes at run time, so they count from first_event.
    // XCB_RANDR_NOTIFY carries both the CRTC and the output changes.
    return type == randr->first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
           type == randr->first_event + XCB_RANDR_NOTIFY;
}

}  // namespace pokelet::x11
