// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/screen_events.h"

namespace peerlet::x11 {

// Subscribes to the structure events of the root's children and passes them on to a RecentCover as
// moves and departures. The subscription reads this client's present event mask first, because
// setting a mask replaces the old one, and sends nothing when the bit is already there. Without it
// the server does not report these events to the connection through the root.
void followScreenStructure(const Connection& c) {
    xcb_connection_t* conn = c.get();
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, c.root()), nullptr));
    if (!attributes) {
        return;
    }
    std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (mask != attributes->your_event_mask) {
        xcb_change_window_attributes(conn, c.root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn);
    }
}

void noteStructureEvent(RecentCover& recent, const Connection& c,
                        const xcb_generic_event_t& event) {
    // The top bit only marks an event sent by another client, so it is masked off before the kind
    // is compared.
    switch (event.response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            // The same kinds of event also arrive for windows watched on their own; only those
            // reported through the root concern top-levels.
            if (e.event == c.root()) {
                // X gives the size without the border: a width of 100 with a border of 2 takes 104
                // pixels.
                std::int32_t w = e.width + 2 * e.border_width;
                std::int32_t h = e.height + 2 * e.border_width;
                recent.moved(e.window, {e.x, e.y, e.x + w, e.y + h});
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (e.event == c.root()) {
                recent.gone(e.window);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            if (e.event == c.root()) {
                recent.gone(e.window);
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            // A reparent that ends in the root again is no departure.
            if (e.event == c.root() && e.parent != c.root()) {
                recent.gone(e.window);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace peerlet::x11
