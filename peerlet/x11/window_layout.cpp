// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/window_layout.h"

namespace peerlet::x11 {

LayoutQuestions askLayout(const Connection& c, xcb_window_t window) {
    xcb_connection_t* conn = c.get();
    LayoutQuestions asked{xcb_get_window_attributes(conn, window), xcb_get_geometry(conn, window),
                          std::nullopt};
    if (c.has(Extension::Shape)) {
        asked.shape = xcb_shape_get_rectangles(conn, window, XCB_SHAPE_SK_BOUNDING);
    }
    return asked;
}

std::optional<WindowLayout> layoutFrom(xcb_connection_t* conn, const LayoutQuestions& asked) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(conn, asked.attributes, nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, asked.geometry, nullptr));
    Reply<xcb_shape_get_rectangles_reply_t> shape;
    if (asked.shape) {
        shape.reset(xcb_shape_get_rectangles_reply(conn, *asked.shape, nullptr));
    }
    if (!a || !g) {
        return std::nullopt;
    }
    return WindowLayout{a->map_state == XCB_MAP_STATE_VIEWABLE,
                        a->_class == XCB_WINDOW_CLASS_INPUT_ONLY,
                        g->x,
                        g->y,
                        g->width,
                        g->height,
                        g->border_width,
                        std::move(shape)};
}

}  // namespace peerlet::x11
