// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/background_probe.h"

#include <xcb/composite.h>

#include <algorithm>
#include <cstring>

namespace peerlet::x11 {

namespace {

// A colour no background is likely to have; one that has it only makes the
// box count as unpainted.
constexpr std::uint32_t kMarker = 0x00a3175b;
// The top byte of a 32-bit pixel is alpha or padding and may come back with any value, so it is
// left out of the comparison.
constexpr std::uint32_t kColourBits = 0x00ffffff;

// X rectangles have 16-bit fields. The box must not be inverted, or its width and height would
// wrap to large values.
xcb_rectangle_t rectangleOf(const Box& b) {
    return {static_cast<std::int16_t>(b.x0), static_cast<std::int16_t>(b.y0),
            static_cast<std::uint16_t>(b.x1 - b.x0), static_cast<std::uint16_t>(b.y1 - b.y0)};
}

}  // namespace

BackgroundTrial tryBackground(const Connection& c, xcb_window_t window, xcb_window_t client,
                              const std::vector<Box>& boxes,
                              const std::vector<xcb_rectangle_t>& shape) {
    BackgroundTrial trial;
    // Every early return below hands this back as it is, so giving up means that no box is
    // painted.
    trial.painted.assign(boxes.size(), false);
    // The pixels read back are copied straight into 32-bit values, which gives the right colour
    // only in this byte order.
    if (boxes.empty() || !c.lsbFirst()) {
        return trial;
    }
    xcb_connection_t* conn = c.get();
    xcb_pixmap_t pixmap = xcb_generate_id(conn);
    xcb_void_cookie_t named = xcb_composite_name_window_pixmap_checked(conn, window, pixmap);
    // Waiting for this reply means the server has already handled the naming request, so checking
    // that one needs no further round trip.
    Reply<xcb_get_geometry_reply_t> size(
        xcb_get_geometry_reply(conn, xcb_get_geometry(conn, pixmap), nullptr));
    Reply<xcb_generic_error_t> namingFailed(xcb_request_check(conn, named));
    if (!size || namingFailed) {
        // If naming failed, the id stands for no pixmap, and freeing it would only cause another
        // error.
        if (!namingFailed) {
            xcb_free_pixmap(conn, pixmap);
        }
        return trial;
    }
    // Reading an image from a pixmap fails if the area reaches beyond it, so the area is cut to
    // the pixmap's size first.
    Box all = intersection(boundingBox(boxes), {0, 0, size->width, size->height});
    if (all.empty()) {
        xcb_free_pixmap(conn, pixmap);
        return trial;
    }
    xcb_rectangle_t area = rectangleOf(all);

    xcb_pixmap_t saved = xcb_generate_id(conn);
    xcb_gcontext_t gc = xcb_generate_id(conn);
    std::uint32_t marker = kMarker;
    std::vector<xcb_rectangle_t> rects;
    for (const Box& b : boxes) {
        rects.push_back(rectangleOf(b));
    }
    // Each request that draws is checked: a failure leaves every box
    // unpainted.
    std::vector<xcb_void_cookie_t> checked;
    // The copy gets the pixmap's own depth, since X copies areas only between drawables of equal
    // depth.
    checked.push_back(
        xcb_create_pixmap_checked(conn, size->depth, saved, pixmap, area.width, area.height));
    trial.firstRequest = checked.back().sequence;
    checked.push_back(xcb_create_gc_checked(conn, gc, pixmap, XCB_GC_FOREGROUND, &marker));
    // Must come before the fill, or the saved copy would hold the marker instead of the window's
    // pixels.
    checked.push_back(xcb_copy_area_checked(conn, pixmap, saved, gc, area.x, area.y, 0, 0,
                                            area.width, area.height));
    checked.push_back(xcb_poly_fill_rectangle_checked(
        conn, pixmap, gc, static_cast<std::uint32_t>(rects.size()), rects.data()));
    // The whole window, inside its border, to its background; then the
    // client inside a frame. Windows deeper inside keep the marker: their
    // parts count as unpainted.
    checked.push_back(xcb_clear_area_checked(conn, 0, window, 0, 0, 0, 0));
    if (client != window) {
        checked.push_back(xcb_clear_area_checked(conn, 0, client, 0, 0, 0, 0));
    }
    // The server handles requests in order, so the image shows the state after clearing and before
    // the restore below, although its reply is read much later.
    auto image = xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, area.x, area.y, area.width,
                               area.height, ~0u);
    checked.push_back(xcb_copy_area_checked(conn, saved, pixmap, gc, 0, 0, area.x, area.y,
                                            area.width, area.height));
    trial.lastRequest = checked.back().sequence;
    xcb_free_gc(conn, gc);
    xcb_free_pixmap(conn, saved);
    xcb_free_pixmap(conn, pixmap);
    Reply<xcb_get_image_reply_t> pixels(xcb_get_image_reply(conn, image, nullptr));
    bool failed = !pixels;
    // The loop goes on after a failure, so that the result of each checked request is collected.
    for (auto cookie : checked) {
        Reply<xcb_generic_error_t> error(xcb_request_check(conn, cookie));
        // A client window that is gone or draws nothing cannot be cleared;
        // its part keeps the marker.
        failed = failed || error != nullptr;
    }
    // The code below reads 4 bytes per pixel. A 100 x 50 area needs 20000 bytes; a 16-bit format
    // delivers 10000 and ends here.
    if (failed || xcb_get_image_data_length(pixels.get()) <
                      static_cast<int>(area.width) * static_cast<int>(area.height) * 4) {
        return trial;
    }
    const std::uint8_t* data = xcb_get_image_data(pixels.get());
    auto stride = static_cast<std::size_t>(area.width) * 4;
    // Takes a box in window coordinates that lies within the area read, and shifts it to the
    // image's corner: with the area starting at x 10, pixel 12 is at byte 8 of its row. One marker
    // pixel is enough.
    auto markerIn = [&](const Box& b) {
        for (std::int32_t y = b.y0; y < b.y1; ++y) {
            const std::uint8_t* row = data + static_cast<std::size_t>(y - all.y0) * stride;
            for (std::int32_t x = b.x0; x < b.x1; ++x) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, row + static_cast<std::size_t>(x - all.x0) * 4, 4);
                if ((pixel & kColourBits) == kMarker) {
                    return true;
                }
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        Box b = intersection(boxes[i], all);
        bool painted = true;
        // Only the parts inside the shape are searched. A box with no pixel there, or none in the
        // pixmap, counts as painted, as there is nothing of it to see.
        for (const xcb_rectangle_t& r : shape) {
            Box shown = intersection(b, {r.x, r.y, r.x + r.width, r.y + r.height});
            if (!shown.empty() && markerIn(shown)) {
                painted = false;
                break;
            }
        }
        trial.painted[i] = painted;
    }
    return trial;
}

}  // namespace peerlet::x11
