// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/frame_grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "peerlet/platform.h"

namespace peerlet::x11 {

// Copies a rectangle of a drawable into a reused shared memory segment, or into a GetImage reply
// where no segment can be had. grab() makes or grows the segment and turns the extension off on
// the connection if that fails. shared_ records which rectangle the segment holds; it is cleared
// before the contents change and set again only after a complete read. regrab() relies on that
// record, so it needs a finished shared grab of the same rectangle before it.
FrameGrabber::~FrameGrabber() {
    releaseSegment();
}

// May be called with nothing held: a zero id and a null address skip their steps. The local
// mapping is dropped even when the connection is broken and the server can no longer be told.
void FrameGrabber::releaseSegment() {
    if (segment_ != 0 && connection_->ok()) {
        xcb_shm_detach(connection_->get(), segment_);
        xcb_flush(connection_->get());
    }
    if (address_ != nullptr) {
        shmdt(address_);
    }
    segment_ = 0;
    address_ = nullptr;
    capacity_ = 0;
    shared_.reset();
}

bool FrameGrabber::ensureSegment(std::size_t bytes) {
    // The segment only grows: after a 1920x1080 frame (8,294,400 bytes), an 800x600 one (1,920,000
    // bytes) reuses it.
    if (address_ != nullptr && capacity_ >= bytes) {
        return true;
    }
    // Released before the new one is made, so a failure further down leaves no segment and no
    // record of a frame.
    releaseSegment();
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        return false;
    }
    void* address = shmat(id, nullptr, 0);
    // shmat reports failure as the address -1, not null. With nothing attached, no later detach
    // would remove the id, so it is removed here.
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    xcb_connection_t* conn = connection_->get();
    xcb_shm_seg_t segment = xcb_generate_id(conn);
    // The checked request waits for the server's answer. A server that cannot attach the segment
    // is found out here, and one that can has done so before the id is marked for removal.
    Reply<xcb_generic_error_t> error(xcb_request_check(
        conn, xcb_shm_attach_checked(conn, segment, static_cast<std::uint32_t>(id), 0)));
    // Marked for removal at once: it goes away with the last detach, also
    // when this process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(address);
        return false;
    }
    segment_ = segment;
    address_ = address;
    capacity_ = bytes;
    return true;
}

void FrameGrabber::prepare(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || !connection_->ok() || !connection_->has(Extension::Shm)) {
        return;
    }
    // Widened before multiplying: 32768 by 32768 pixels at 4 bytes are 4 GiB, more than a 32-bit
    // integer holds.
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (!ensureSegment(bytes)) {
        return;
    }
    shared_.reset();
    // Writing to every page also maps them on this process's side.
    std::memset(address_, 0, bytes);
    // The server's first write into a new segment is many times slower than
    // later ones (its side of the mapping is built then). A black pixmap of
    // the frame's size is read into it once, so that no screen pixel lands
    // here before a capture asks for one.
    xcb_connection_t* conn = connection_->get();
    xcb_pixmap_t pixmap = xcb_generate_id(conn);
    xcb_gcontext_t gc = xcb_generate_id(conn);
    const auto w = static_cast<std::uint16_t>(width);
    const auto h = static_cast<std::uint16_t>(height);
    xcb_create_pixmap(conn, connection_->rootDepth(), pixmap, connection_->root(), w, h);
    const std::uint32_t black[] = {0};
    xcb_create_gc(conn, gc, pixmap, XCB_GC_FOREGROUND, black);
    const xcb_rectangle_t whole{0, 0, w, h};
    xcb_poly_fill_rectangle(conn, pixmap, gc, 1, &whole);
    // Waiting for the reply means the server's write is over on return. Its outcome is ignored,
    // since this is only a warm-up and a later grab reports its own failure.
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        conn,
        xcb_shm_get_image(conn, pixmap, 0, 0, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        nullptr));
    xcb_free_gc(conn, gc);
    xcb_free_pixmap(conn, pixmap);
    xcb_flush(conn);
}

FramePixels FrameGrabber::grab(xcb_drawable_t drawable, std::int32_t x, std::int32_t y,
                               std::int32_t width, std::int32_t height) {
    check(*connection_);
    // The frames returned below are described as four bytes per pixel, blue first, with a stride
    // of width * 4; other layouts would be misread.
    if (connection_->bitsPerPixel() != 32 || connection_->rootDepth() < 24 ||
        !connection_->lsbFirst()) {
        throw PlatformError("unsupported pixel format");
    }
    // Cleared before reading, so that a grab that throws leaves nothing for regrab() to build on.
    shared_.reset();
    if (connection_->has(Extension::Shm)) {
        std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        if (ensureSegment(bytes)) {
            return grabShared(drawable, x, y, width, height);
        }
        check(*connection_);
        connection_->disable(Extension::Shm);
    }
    return grabPlain(drawable, x, y, width, height);
}

std::optional<FramePixels> FrameGrabber::regrab(std::int32_t x, std::int32_t y, std::int32_t width,
                                                std::int32_t height,
                                                const std::vector<RowSpan>& rows) {
    check(*connection_);
    const Grabbed wanted{connection_->root(), x, y, width, height};
    // An empty shared_ is unequal too, so this also refuses after a plain grab, a failed one or a
    // new segment.
    if (shared_ != wanted) {
        return std::nullopt;
    }
    // Lost if a read fails half-way: the frame is then partly new.
    shared_.reset();
    xcb_connection_t* conn = connection_->get();
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    cookies.reserve(rows.size());
    // Rows 10 to 20 of a frame 100 pixels wide at y 50 are read from screen row 60 on and written
    // at byte 400 * 10 = 4000.
    const auto stride = static_cast<std::uint32_t>(width) * 4;
    for (const RowSpan& r : rows) {
        // Clipped to the frame: at height 100, a span of -5 to 10 becomes 0 to 10, and one of 100
        // to 110 is skipped.
        const int first = std::max(r.first, 0);
        const int end = std::min(r.end, height);
        if (first >= end) {
            continue;
        }
        // The server writes the rows with the frame's stride, so that they
        // land where a whole grab puts them.
        cookies.push_back(xcb_shm_get_image(
            conn, wanted.drawable, static_cast<std::int16_t>(x),
            static_cast<std::int16_t>(y + first), static_cast<std::uint16_t>(width),
            static_cast<std::uint16_t>(end - first), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_,
            stride * static_cast<std::uint32_t>(first)));
    }
    bool read = true;
    // All requests are sent before the first reply is awaited, so many spans cost about one round
    // trip. The loop goes on after a failure so that no reply stays queued.
    for (const auto& cookie : cookies) {
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(conn, cookie, nullptr));
        read = read && reply;
    }
    if (!read) {
        check(*connection_);
        throw PlatformError("the screen could not be read");
    }
    // The frame is whole again and can serve the next regrab. With no rows to read, this is
    // reached without a request to the server.
    shared_ = wanted;
    return FramePixels{static_cast<std::uint8_t*>(address_), width * 4, width, height};
}

FramePixels FrameGrabber::grabShared(xcb_drawable_t drawable, std::int32_t x, std::int32_t y,
                                     std::int32_t width, std::int32_t height) {
    xcb_connection_t* conn = connection_->get();
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        conn,
        xcb_shm_get_image(conn, drawable, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          segment_, 0),
        nullptr));
    if (!reply) {
        check(*connection_);
        throw PlatformError("the screen could not be read");
    }
    // Recorded only after the reply, which the server sends once the pixels are in the segment.
    shared_ = Grabbed{drawable, x, y, width, height};
    return {static_cast<std::uint8_t*>(address_), width * 4, width, height};
}

FramePixels FrameGrabber::grabPlain(xcb_drawable_t drawable, std::int32_t x, std::int32_t y,
                                    std::int32_t width, std::int32_t height) {
    xcb_connection_t* conn = connection_->get();
    shared_.reset();
    // The old reply is freed first, so two frames are not held at once; pixels handed out from it
    // end here.
    plainReply_.reset();
    plainReply_.reset(xcb_get_image_reply(
        conn,
        xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    if (!plainReply_) {
        check(*connection_);
        throw PlatformError("the screen could not be read");
    }
    std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // A shorter reply would let readers using the stride and height run past its end.
    if (static_cast<std::size_t>(xcb_get_image_data_length(plainReply_.get())) < need) {
        throw PlatformError("the screen image is short");
    }
    // Points into plainReply_, which therefore has to outlive the use of the frame.
    return {xcb_get_image_data(plainReply_.get()), width * 4, width, height};
}

}  // namespace peerlet::x11
