// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/followed_windows.h"

#include <xcb/shape.h>

#include <cstddef>

namespace peerlet::x11 {

namespace {

// The structure events read through one layout: the window an event came
// through, then the window it is about.
constexpr bool laidOutAsMapNotify(std::size_t through, std::size_t about) {
    return through == offsetof(xcb_map_notify_event_t, event) &&
           about == offsetof(xcb_map_notify_event_t, window);
}
// For a new window the first field is its parent. Should a layout differ, the build stops here,
// where note() would otherwise record a wrong window id.
static_assert(laidOutAsMapNotify(offsetof(xcb_create_notify_event_t, parent),
                                 offsetof(xcb_create_notify_event_t, window)));
static_assert(laidOutAsMapNotify(offsetof(xcb_unmap_notify_event_t, event),
                                 offsetof(xcb_unmap_notify_event_t, window)));
static_assert(laidOutAsMapNotify(offsetof(xcb_configure_notify_event_t, event),
                                 offsetof(xcb_configure_notify_event_t, window)));
static_assert(laidOutAsMapNotify(offsetof(xcb_gravity_notify_event_t, event),
                                 offsetof(xcb_gravity_notify_event_t, window)));
static_assert(laidOutAsMapNotify(offsetof(xcb_circulate_notify_event_t, event),
                                 offsetof(xcb_circulate_notify_event_t, window)));

}  // namespace

void FollowedWindows::follow(const Connection& c, xcb_window_t window, bool topLevel) {
    xcb_connection_t* conn = c.get();
    // Only the first call for a window sends the request, so repeated walks cost nothing here.
    if (followed_.insert(window).second) {
        // This mask replaces all that this connection selected on the window before, so a further
        // kind of event has to be added here, not in a second request.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn, window, XCB_CW_EVENT_MASK, &mask);
    }
    // A set of its own lets a window first followed as a child still get its shape request when it
    // is later followed as a top-level.
    if (topLevel && c.has(Extension::Shape) && shapeFollowed_.insert(window).second) {
        // Looked up once, before the first shape selection. While it is -1, no event type in
        // note() can equal it.
        if (shapeNotify_ < 0) {
            const xcb_query_extension_reply_t* shape = xcb_get_extension_data(conn, &xcb_shape_id);
            if (shape != nullptr) {
                shapeNotify_ = (shape->first_event + XCB_SHAPE_NOTIFY) & 0x7f;
            }
        }
        xcb_shape_select_input(conn, window, 1);
    }
}

void FollowedWindows::note(const Connection& c, const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    auto changed = [&](std::initializer_list<xcb_window_t> windows) {
        // The counter rises once per event, however many windows it names. One change may arrive
        // both through the window and through its parent, and then counts twice; readers should
        // compare the counter for equality, not take it as a number of changes.
        touched_.insert(windows.begin(), windows.end());
        ++structure_;
    };
    switch (type) {
        case XCB_DESTROY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            // Its id may be given to a new window, of which nothing is
            // reported until it is followed in turn.
            followed_.erase(e.window);
            // An id left in either set would make follow() skip the request for the new window,
            // and one left in stated_ would give it the old client's name.
            shapeFollowed_.erase(e.window);
            stated_.erase(e.window);
            changed({e.event, e.window});
            return;
        }
        case XCB_CREATE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_GRAVITY_NOTIFY:
        case XCB_CIRCULATE_NOTIFY: {
            // Each begins with the window it came through (a new window's
            // parent) and the window that changed.
            const auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            changed({e.event, e.window});
            return;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            // The new parent is named as well, because the report may have come through the old
            // parent or the window itself.
            changed({e.event, e.window, e.parent});
            return;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            const ::x11::Atoms& atoms = c.atoms();
            // WM_STATE counts as structure and leaves the kept properties alone; properties not
            // named here move neither counter.
            if (e.atom == atoms.wmState) {
                changed({e.window});
            } else if (e.atom == XCB_ATOM_WM_CLASS || e.atom == XCB_ATOM_WM_NAME ||
                       e.atom == atoms.netWmName || e.atom == atoms.netWmPid ||
                       e.atom == atoms.gtkApplicationId) {
                // The kept copy is dropped, not refreshed: the event carries no value, so the next
                // walk has to read it. The counter rises even when nothing was kept.
                stated_.erase(e.window);
                ++properties_;
            }
            return;
        }
        default:
            break;
    }
    // Compared outside the switch because an extension's event type is no compile-time constant.
    if (type == shapeNotify_) {
        const auto& e = reinterpret_cast<const xcb_shape_notify_event_t&>(event);
        changed({e.affected_window});
    }
}

const StatedProperties* FollowedWindows::stated(xcb_window_t window) const {
    auto it = stated_.find(window);
    // The pointer survives insertions for other windows, but ends when note() erases this entry.
    return it == stated_.end() ? nullptr : &it->second;
}

void FollowedWindows::keepStated(xcb_window_t window, StatedProperties properties) {
    // For a window that is not followed no event would ever clear the entry, so it is not kept.
    if (followed_.contains(window)) {
        stated_.insert_or_assign(window, std::move(properties));
    }
}

}  // namespace peerlet::x11
