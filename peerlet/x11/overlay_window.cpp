// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/overlay_window.h"

#include <xcb/composite.h>
#include <xcb/res.h>

#include <cstdint>

namespace peerlet::x11 {

bool overlayShown(const Connection& c) {
    xcb_connection_t* conn = c.get();
    // The root belongs to the server's own client.
    Reply<xcb_res_query_client_resources_reply_t> resources(xcb_res_query_client_resources_reply(
        conn, xcb_res_query_client_resources(conn, c.root()), nullptr));
    if (!resources) {
        check(c);
        return true;
    }
    std::uint32_t windows = 0;
    for (auto it = xcb_res_query_client_resources_types_iterator(resources.get()); it.rem > 0;
         xcb_res_type_next(&it)) {
        if (it.data->resource_type == XCB_ATOM_WINDOW) {
            windows = it.data->count;
        }
    }
    const auto roots = static_cast<std::uint32_t>(xcb_setup_roots_length(xcb_get_setup(conn)));
    if (windows <= roots) {
        return false;  // no overlay exists
    }
    if (windows > roots + 1) {
        return true;  // windows of the server's that are not known here
    }
    Reply<xcb_composite_get_overlay_window_reply_t> overlay(xcb_composite_get_overlay_window_reply(
        conn, xcb_composite_get_overlay_window(conn, c.root()), nullptr));
    if (!overlay) {
        check(c);
        return true;
    }
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        conn, xcb_get_window_attributes(conn, overlay->overlay_win), nullptr));
    xcb_composite_release_overlay_window(conn, c.root());
    xcb_flush(conn);
    check(c);
    return !attributes || attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

}  // namespace peerlet::x11
