// SPDX-License-Identifier: Apache-2.0
#include "x11/connection.h"

#include <xcb/dpms.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/screensaver.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xtest.h>

#include <array>
#include <cstring>
#include <optional>

#include "x11/reply.h"
#include "x11/server_wait.h"

namespace x11 {

namespace {

// Opens an X connection and gathers at once what later calls rely on: the screen, the pixel
// layout, a few atoms and a bit for each usable extension. Connection::open() hands
// openUnbounded() to openWithin() and registers the socket of the result with watchSocket(); the
// destructor undoes that before it disconnects. The set-up sends requests in batches and reads the
// replies afterwards, which saves a round trip for each. present() waits for the server if its
// answer has not arrived, so the prefetches must come before it.
bool present(xcb_connection_t* conn, xcb_extension_t* ext) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(conn, ext);
    return data != nullptr && data->present != 0;
}

}  // namespace

std::shared_ptr<Connection> Connection::open(const char* displayName) {
    // The lambda carries its own copy of the text and so does not depend on how long the caller's
    // pointer lasts. A null name stays without a value and reaches xcb_connect as null, which then
    // uses DISPLAY.
    std::optional<std::string> name;
    if (displayName != nullptr) {
        name = displayName;
    }
    std::shared_ptr<Connection> c =
        openWithin(name.value_or(""), [name] { return openUnbounded(name); });
    if (c) {
        watchSocket(xcb_get_file_descriptor(c->conn_));
    }
    return c;
}

std::shared_ptr<Connection> Connection::openUnbounded(
    const std::optional<std::string>& displayName) {
    std::shared_ptr<Connection> c(new Connection);
    int screenNumber = 0;
    c->conn_ = xcb_connect(displayName ? displayName->c_str() : nullptr, &screenNumber);
    // xcb_connect reports failure through the error state and not with a null pointer. Even a
    // failed connection must be disconnected, which the destructor does when `c` goes away.
    if (xcb_connection_has_error(c->conn_) != 0) {
        return nullptr;
    }
    xcb_connection_t* conn = c->conn_;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    c->resourceMask_ = setup->resource_id_mask;
    c->lsbFirst_ = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    // Reached when the server has fewer screens than the display name asked for, or none.
    if (it.rem == 0) {
        return nullptr;
    }
    c->screen_ = it.data;
    c->rootDepth_ = it.data->root_depth;
    // Depth and storage size differ: pixels of depth 24 are commonly stored in 32 bits. The server
    // lists the pairing for each depth.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth == c->rootDepth_) {
            c->bitsPerPixel_ = f.data->bits_per_pixel;
        }
    }

    // Ask for everything at once, then collect the answers.
    for (auto* ext : {&xcb_randr_id, &xcb_res_id, &xcb_shape_id, &xcb_shm_id, &xcb_test_id,
                      &xcb_dpms_id, &xcb_screensaver_id}) {
        xcb_prefetch_extension_data(conn, ext);
    }
    constexpr std::array<const char*, 5> names{"WM_STATE", "_NET_WM_PID", "_NET_WM_NAME",
                                               "_GTK_APPLICATION_ID", "UTF8_STRING"};
    std::array<xcb_intern_atom_cookie_t, names.size()> atomCookies{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        atomCookies[i] =
            xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    }

    auto mark = [&](Extension e, bool usable) {
        if (usable) {
            c->extensions_ |= bit(e);
        }
    };
    // Each cookie is set only when its extension is present, so the code below collects replies
    // only for queries that were sent.
    std::optional<xcb_randr_query_version_cookie_t> randr;
    std::optional<xcb_res_query_version_cookie_t> res;
    std::optional<xcb_shape_query_version_cookie_t> shape;
    std::optional<xcb_shm_query_version_cookie_t> shm;
    if (present(conn, &xcb_randr_id)) {
        randr = xcb_randr_query_version(conn, 1, 5);
    }
    if (present(conn, &xcb_res_id)) {
        res = xcb_res_query_version(conn, 1, 2);
    }
    if (present(conn, &xcb_shape_id)) {
        shape = xcb_shape_query_version(conn);
    }
    if (present(conn, &xcb_shm_id)) {
        shm = xcb_shm_query_version(conn);
    }
    // For these three presence is enough; no version is asked for.
    mark(Extension::XTest, present(conn, &xcb_test_id));
    mark(Extension::Dpms, present(conn, &xcb_dpms_id));
    mark(Extension::ScreenSaver, present(conn, &xcb_screensaver_id));

    // The order must match `names`, as replies are stored by index. The shared size guards the
    // count but not the order.
    std::array<xcb_atom_t*, names.size()> slots{&c->atoms_.wmState, &c->atoms_.netWmPid,
                                                &c->atoms_.netWmName, &c->atoms_.gtkApplicationId,
                                                &c->atoms_.utf8String};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A failed reply leaves its atom as it was, and the connection is still returned.
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn, atomCookies[i], nullptr));
        if (reply) {
            *slots[i] = reply->atom;
        }
    }
    if (randr) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(conn, *randr, nullptr));
        // Monitors came with RandR 1.5, so 1.4 is refused while 1.5 and 2.0 pass.
        mark(Extension::RandrMonitors, v && (v->major_version > 1 || v->minor_version >= 5));
    }
    if (res) {
        Reply<xcb_res_query_version_reply_t> v(xcb_res_query_version_reply(conn, *res, nullptr));
        // X-Resource 1.2 added the client id query that ClientPidQuery sends.
        mark(Extension::Resource, v && (v->server_major > 1 || v->server_minor >= 2));
    }
    if (shape) {
        Reply<xcb_shape_query_version_reply_t> v(
            xcb_shape_query_version_reply(conn, *shape, nullptr));
        mark(Extension::Shape, v != nullptr);
    }
    if (shm) {
        Reply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(conn, *shm, nullptr));
        mark(Extension::Shm, v != nullptr);
    }
    return c;
}

Connection::~Connection() {
    if (conn_ != nullptr) {
        // Done before disconnecting, because closing frees the descriptor's number and the process
        // may get the same one for something else.
        unwatchSocket(xcb_get_file_descriptor(conn_));
        xcb_disconnect(conn_);
    }
}

bool Connection::ok() const {
    return conn_ != nullptr && xcb_connection_has_error(conn_) == 0 && screen_ != nullptr;
}

void Connection::sync() const {
    // The answer itself is not used. The server handles a client's requests in order, so its
    // arrival shows that the earlier ones have been processed.
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

void Connection::pumpEvents(const EventHandler& handle) const {
    if (conn_ == nullptr) {
        return;
    }
    // Polling does not wait: the loop ends when no event is left or the connection has failed.
    // With an empty handler the events are still taken off the queue and dropped.
    while (xcb_generic_event_t* raw = xcb_poll_for_event(conn_)) {
        // The event is freed at the end of each pass, so a handler must copy what it wants to
        // keep.
        Reply<xcb_generic_event_t> event(raw);
        if (handle) {
            handle(*event);
        }
    }
}

}  // namespace x11
