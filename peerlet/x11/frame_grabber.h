// SPDX-License-Identifier: Apache-2.0
// Reads a rectangle of the root window (or of another drawable of the root's
// depth) into memory that is kept from one capture to the next: a MIT-SHM
// segment when the server shares memory with us, else the reply of a plain
// GetImage. Private to peerlet/x11.
#pragma once

#include <xcb/shm.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "peerlet/platform.h"

#include "peerlet/x11/checked_connection.h"

namespace peerlet::x11 {

struct FramePixels {
    std::uint8_t* data = nullptr;  // B, G, R, X per pixel
    int stride = 0;
    int width = 0;
    int height = 0;
};

class FrameGrabber {
  public:
    explicit FrameGrabber(std::shared_ptr<Connection> connection)
        : connection_(std::move(connection)) {}
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    // The pixels stay valid until the next grab. Throws PlatformError.
    FramePixels grab(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
        return grab(connection_->root(), x, y, width, height);
    }
    FramePixels grab(xcb_drawable_t drawable, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height);

    // Reads again only the rows `rows` (counted from y) of the rectangle
    // that the latest grab read from the same drawable into shared memory;
    // every other row keeps what that grab, or whoever wrote into the frame
    // since, left there. Nothing, and nothing read, when the latest grab was
    // of anything else. Throws PlatformError.
    std::optional<FramePixels> regrab(std::int32_t x, std::int32_t y, std::int32_t width,
                                      std::int32_t height, const std::vector<RowSpan>& rows);

    // Makes the shared segment for a frame of this size and maps its pages
    // before the first grab.
    void prepare(std::int32_t width, std::int32_t height);

  private:
    bool ensureSegment(std::size_t bytes);
    void releaseSegment();
    FramePixels grabShared(xcb_drawable_t drawable, std::int32_t x, std::int32_t y,
                           std::int32_t width, std::int32_t height);
    FramePixels grabPlain(xcb_drawable_t drawable, std::int32_t x, std::int32_t y,
                          std::int32_t width, std::int32_t height);

    std::shared_ptr<Connection> connection_;
    xcb_shm_seg_t segment_ = 0;
    void* address_ = nullptr;
    std::size_t capacity_ = 0;
    Reply<xcb_get_image_reply_t> plainReply_;
    // What the latest grab read into the shared segment, when it did.
    struct Grabbed {
        xcb_drawable_t drawable = 0;
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Grabbed&) const = default;
    };
    std::optional<Grabbed> shared_;
};

}  // namespace peerlet::x11
