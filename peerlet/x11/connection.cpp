/*
 * Opens the display connection and, while being constructed, gathers what is later read from its
 * fields: the root window, the pixel layout, the atoms and the usable extensions. When connecting
 * fails or the screen is not found, the constructor returns early instead of throwing. Whoever
 * creates the object therefore has to ask ok() or check() before relying on those fields, and
 * again later, since a connection can break at any time.
 */
#include "peerlet/x11/connection.h"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/shm.h>

#include <array>
#include <cstring>

#include "peerlet/platform.h"

namespace peerlet::x11 {

namespace {

// The data belongs to the connection's own cache and must not be freed, unlike the replies
// collected below.
bool present(xcb_connection_t* conn, xcb_extension_t* ext) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(conn, ext);
    return data != nullptr && data->present != 0;
}

}  // namespace

Connection::Connection() {
    int screenNumber = 0;
    conn_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn_) != 0) {
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    resourceMask_ = setup->resource_id_mask;
    lsbFirst_ = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // The display name picks the screen: for ":0.1" the number is 1 and the loop steps once.
    // Testing rem keeps it from running past the last screen.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0) {
        return;
    }
    root_ = it.data->root;
    rootDepth_ = it.data->root_depth;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        // Depth does not give the storage size: pixels of depth 24 commonly take 32 bits, so the
        // server's format list is searched.
        if (f.data->depth == rootDepth_) {
            bitsPerPixel_ = f.data->bits_per_pixel;
        }
    }

    // Ask for everything at once, then collect the answers.
    xcb_prefetch_extension_data(conn_, &xcb_randr_id);
    xcb_prefetch_extension_data(conn_, &xcb_res_id);
    xcb_prefetch_extension_data(conn_, &xcb_shape_id);
    xcb_prefetch_extension_data(conn_, &xcb_shm_id);
    constexpr std::array<const char*, 5> names{"WM_STATE", "_NET_WM_PID", "_NET_WM_NAME",
                                               "_GTK_APPLICATION_ID", "UTF8_STRING"};
    std::array<xcb_intern_atom_cookie_t, names.size()> atomCookies{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        atomCookies[i] =
            xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    }
    // Must keep the order of the names above, as both are walked with one index.
    std::array<xcb_atom_t*, names.size()> slots{&atoms_.wmState, &atoms_.netWmPid,
                                                &atoms_.netWmName, &atoms_.gtkApplicationId,
                                                &atoms_.utf8String};
    for (std::size_t i = 0; i < names.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn_, atomCookies[i], nullptr));
        if (reply) {
            *slots[i] = reply->atom;
        }
    }

    if (present(conn_, &xcb_randr_id)) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), nullptr));
        // Monitor requests came with RandR 1.5, so 1.4 is refused while 1.5 and 2.0 pass.
        randrMonitors_ = v && (v->major_version > 1 || v->minor_version >= 5);
    }
    if (present(conn_, &xcb_res_id)) {
        Reply<xcb_res_query_version_reply_t> v(
            xcb_res_query_version_reply(conn_, xcb_res_query_version(conn_, 1, 2), nullptr));
        resource_ = v && (v->server_major > 1 || v->server_minor >= 2);
    }
    if (present(conn_, &xcb_shape_id)) {
        Reply<xcb_shape_query_version_reply_t> v(
            xcb_shape_query_version_reply(conn_, xcb_shape_query_version(conn_), nullptr));
        shape_ = v != nullptr;
    }
    if (present(conn_, &xcb_shm_id)) {
        Reply<xcb_shm_query_version_reply_t> v(
            xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr));
        shm_ = v != nullptr;
    }
}

Connection::~Connection() {
    // xcb_connect returns an object even when it fails, and that one needs disconnecting too.
    if (conn_ != nullptr) {
        xcb_disconnect(conn_);
    }
}

bool Connection::ok() const {
    return conn_ != nullptr && xcb_connection_has_error(conn_) == 0 && root_ != XCB_WINDOW_NONE;
}

void Connection::check() const {
    if (!ok()) {
        throw PlatformError("the display connection is lost");
    }
}

}  // namespace peerlet::x11
