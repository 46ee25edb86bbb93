// SPDX-License-Identifier: Apache-2.0
#include "peerlet/wlroots/output_capture.h"

#include <libyuv/convert_argb.h>
#include <wayland-client.h>

#include <cstring>
#include <memory>
#include <vector>

#include "peerlet/platform.h"
#include "wayland/protocols/wlr-screencopy-unstable-v1-client.h"

namespace peerlet::wlroots {

namespace {

using ::wayland::Owned;

// Has the compositor copy one output frame into shared memory and turns it in place into B, G, R,
// X with the top row first. The listener functions only record events in a FrameState, while
// captureOutput dispatches twice: until the buffer offers are known, then until the copy is ready
// or has failed. This limit applies to each of the two waits by itself. The buffer belongs to the
// connection and is reused while its shape stays the same, so a capture overwrites the pixels of
// the one before.
constexpr std::chrono::seconds kFrameLimit{5};

// Lives on captureOutput's stack and is what the listener functions get as their data. It is
// declared before the frame proxy there, so the proxy goes first and no event can reach a dead
// state.
struct FrameState {
    bool shmOffered = false;
    std::uint32_t format = 0;
    std::uint32_t width = 0, height = 0, stride = 0;
    bool buffersListed = false;  // buffer_done, or the first buffer before version 3
    bool listsBuffers = false;   // version 3 and later end the list with buffer_done
    std::uint32_t flags = 0;
    bool ready = false;
    bool failed = false;
};

// Formats whose 32-bit little-endian pixels are B, G, R, X in memory, and
// those with red and blue the other way round.
bool isBgrx(std::uint32_t f) {
    return f == WL_SHM_FORMAT_XRGB8888 || f == WL_SHM_FORMAT_ARGB8888;
}
bool isRgbx(std::uint32_t f) {
    return f == WL_SHM_FORMAT_XBGR8888 || f == WL_SHM_FORMAT_ABGR8888;
}

void onBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
              std::uint32_t height, std::uint32_t stride) {
    auto& s = *static_cast<FrameState*>(data);
    // The first offer is taken whatever its format. A later one replaces it only when it is B, G,
    // R, X and the one held is not: after XBGR8888, an offer of XRGB8888 wins and saves the
    // conversion.
    if (!s.shmOffered || (!isBgrx(s.format) && isBgrx(format))) {
        s.shmOffered = true;
        s.format = format;
        s.width = width;
        s.height = height;
        s.stride = stride;
    }
    if (!s.listsBuffers) {
        s.buffersListed = true;
    }
}
void onFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    static_cast<FrameState*>(data)->flags = flags;
}
void onReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
    static_cast<FrameState*>(data)->ready = true;
}
void onFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<FrameState*>(data)->failed = true;
}
// Nothing is needed from this event or the next, but the listener must have an entry for them:
// libwayland aborts on an event whose handler is null.
void onDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t,
              std::uint32_t) {}
void onDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<FrameState*>(data)->buffersListed = true;
}
constexpr zwlr_screencopy_frame_v1_listener kFrameListener{
    onBuffer, onFlags, onReady, onFailed, onDamage, onDmabuf, onBufferDone};

// Rows top to bottom: swaps each row with its mirror across the middle.
void flipRows(std::uint8_t* pixels, int stride, int height) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
    // With five rows, 0 and 4 then 1 and 3 are swapped and row 2 stays; with one row or none
    // nothing happens.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = pixels + static_cast<std::size_t>(top) * stride;
        std::uint8_t* b = pixels + static_cast<std::size_t>(bottom) * stride;
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
}

}  // namespace

OutputFrame captureOutput(CaptureConnection& connection, wl_output* output, bool withCursor) {
    ::wayland::Session& session = *connection.session;
    zwlr_screencopy_manager_v1* manager = connection.screencopy.get();
    FrameState state;
    // Set before any event is dispatched, because onBuffer reads it to decide whether the first
    // offer already ends the list.
    state.listsBuffers = zwlr_screencopy_manager_v1_get_version(manager) >= 3;
    Owned<zwlr_screencopy_frame_v1> capture(
        zwlr_screencopy_manager_v1_capture_output(manager, withCursor ? 1 : 0, output));
    zwlr_screencopy_frame_v1_add_listener(capture.get(), &kFrameListener, &state);
    if (!session.dispatchUntil([&] { return state.buffersListed || state.failed; }, kFrameLimit) ||
        state.failed) {
        throw PlatformError("the compositor gave no frame");
    }
    // The width is bounded before it is multiplied, so width * 4 cannot wrap. A stride above that
    // is accepted as row padding: 1920 pixels need at least 7680 bytes.
    if (!state.shmOffered || (!isBgrx(state.format) && !isRgbx(state.format)) || state.width == 0 ||
        state.height == 0 || state.width > 16384 || state.height > 16384 ||
        state.stride < state.width * 4) {
        throw PlatformError("the frame comes in a format this code does not read");
    }
    const BufferShape shape{state.format, state.width, state.height, state.stride};
    if (!connection.frameBuffer || connection.frameBuffer->shape() != shape) {
        // The old buffer goes before the new one is made, so the two never take memory together.
        // If making it throws, the pointer is left null and the next capture tries again.
        connection.frameBuffer.reset();
        connection.frameBuffer = std::make_unique<ShmBuffer>(connection.shm.get(), shape);
    }
    ShmBuffer& buffer = *connection.frameBuffer;
    zwlr_screencopy_frame_v1_copy(capture.get(), buffer.buffer());
    if (!session.dispatchUntil([&] { return state.ready || state.failed; }, kFrameLimit) ||
        !state.ready) {
        throw PlatformError("the compositor did not copy the frame");
    }

    // The pixels stay where the compositor put them, turned into B, G, R, X
    // top row first where they are not.
    OutputFrame frame{static_cast<int>(state.width), static_cast<int>(state.height),
                      static_cast<int>(state.stride), buffer.data()};
    // libyuv names formats by the little-endian word, so its ABGR is R, G, B, A in memory and its
    // ARGB is B, G, R, A. Source and destination are the same buffer.
    if (isRgbx(state.format)) {
        libyuv::ABGRToARGB(frame.pixels, frame.stride, frame.pixels, frame.stride, frame.width,
                           frame.height);
    }
    if ((state.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0) {
        flipRows(frame.pixels, frame.stride, frame.height);
    }
    return frame;
}

}  // namespace peerlet::wlroots
