// SPDX-License-Identifier: Apache-2.0
// What the walks ask of each window they read: its attributes, its geometry
// and, where the server has Shape, its bounding region, asked together and
// answered together. Private to peerlet/x11.
#pragma once

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <span>

#include "peerlet/x11/checked_connection.h"

namespace peerlet::x11 {

struct LayoutQuestions {
    xcb_get_window_attributes_cookie_t attributes{};
    xcb_get_geometry_cookie_t geometry{};
    std::optional<xcb_shape_get_rectangles_cookie_t> shape;
};
LayoutQuestions askLayout(const Connection& connection, xcb_window_t window);

// A window as the server lays it out.
struct WindowLayout {
    bool viewable = false;
    bool inputOnly = false;     // receives input, draws nothing
    std::int32_t x = 0, y = 0;  // outer corner of the border, from the parent's inside corner
    std::int32_t width = 0, height = 0, border = 0;
    Reply<xcb_shape_get_rectangles_reply_t> shape;

    // The bounding region, relative to the inside corner, where the server
    // told it.
    std::optional<std::span<const xcb_rectangle_t>> bounding() const {
        if (!shape) {
            return std::nullopt;
        }
        return std::span<const xcb_rectangle_t>(
            xcb_shape_get_rectangles_rectangles(shape.get()),
            static_cast<std::size_t>(xcb_shape_get_rectangles_rectangles_length(shape.get())));
    }

    // Puts the place and size into `window` (a TopLevel or a NestedWindow).
    template <class Window>
    void place(Window& window) const {
        window.x = x;
        window.y = y;
        window.width = width;
        window.height = height;
        window.border = border;
    }
};

// Nothing when the window is gone. Every reply is read, so that none is
// left waiting.
std::optional<WindowLayout> layoutFrom(xcb_connection_t* connection, const LayoutQuestions& asked);

}  // namespace peerlet::x11
