// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/pointer_image.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstring>

namespace peerlet::x11 {

namespace {

// XFixes 4 gives the cursor image with its hotspot.
constexpr std::uint32_t kFixesMajor = 4;

std::uint8_t over(std::uint32_t source, int shift, std::uint8_t destination, std::uint32_t alpha) {
    const std::uint32_t s = (source >> shift) & 0xFFU;
    const std::uint32_t d = destination;
    return static_cast<std::uint8_t>(
        std::min<std::uint32_t>(255, s + (d * (255 - alpha) + 127) / 255));
}

}  // namespace

PointerImage readPointerImage(const Connection& connection) {
    xcb_connection_t* conn = connection.get();
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(conn, &xcb_xfixes_id);
    if (fixes == nullptr || fixes->present == 0) {
        throw PlatformError("the server cannot show the pointer's image");
    }
    Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        conn, xcb_xfixes_query_version(conn, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    if (!version || version->major_version < kFixesMajor) {
        check(connection);
        throw PlatformError("the server cannot show the pointer's image");
    }
    Reply<xcb_xfixes_get_cursor_image_reply_t> cursor(
        xcb_xfixes_get_cursor_image_reply(conn, xcb_xfixes_get_cursor_image(conn), nullptr));
    if (!cursor) {
        check(connection);
        throw PlatformError("the server gave no pointer image");
    }
    PointerImage image;
    image.x = cursor->x - cursor->xhot;
    image.y = cursor->y - cursor->yhot;
    image.width = cursor->width;
    image.height = cursor->height;
    const std::uint32_t* data = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    const int length = xcb_xfixes_get_cursor_image_cursor_image_length(cursor.get());
    if (length < image.width * image.height) {
        throw PlatformError("the server gave a malformed pointer image");
    }
    image.argb.assign(data, data + static_cast<std::ptrdiff_t>(image.width) * image.height);
    return image;
}

void drawPointer(const PointerImage& pointer, std::uint8_t* pixels, int stride, const Box& area) {
    const std::int32_t x0 = std::max(pointer.x, area.x0);
    const std::int32_t y0 = std::max(pointer.y, area.y0);
    const std::int32_t x1 = std::min(pointer.x + pointer.width, area.x1);
    const std::int32_t y1 = std::min(pointer.y + pointer.height, area.y1);
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint32_t* source =
            pointer.argb.data() + static_cast<std::ptrdiff_t>(y - pointer.y) * pointer.width;
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y - area.y0) * stride;
        for (std::int32_t x = x0; x < x1; ++x) {
            const std::uint32_t s = source[x - pointer.x];
            const std::uint32_t alpha = s >> 24U;
            if (alpha == 0) {
                continue;
            }
            std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x - area.x0) * 4;
            p[0] = over(s, 0, p[0], alpha);
            p[1] = over(s, 8, p[1], alpha);
            p[2] = over(s, 16, p[2], alpha);
        }
    }
}

}  // namespace peerlet::x11
