// SPDX-License-Identifier: Apache-2.0
#include "peerlet/wlroots/output_stillness.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>

#include "wayland/protocols/wlr-screencopy-unstable-v1-client.h"

namespace peerlet::wlroots {

namespace {

using ::wayland::Owned;
using Clock = std::chrono::steady_clock;

// Finds out whether an output stops being drawn. Each pass of waitForStillOutput requests a frame,
// waits until its buffer is described, and asks for a copy with damage; the copy's arrival marks a
// drawing and starts the quiet period again. The listener functions record the events in a
// CopyState that is new for each pass, while one CopyTarget, made from the first offer, takes the
// copies of all passes. The wait ends when the quiet period or the overall limit runs out.
struct CopyState {
    bool offered = false;
    std::uint32_t format = 0, width = 0, height = 0, stride = 0;
    bool listed = false;
    bool listsBuffers = false;
    bool ready = false;
    bool failed = false;
};

void onBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
              std::uint32_t height, std::uint32_t stride) {
    auto& s = *static_cast<CopyState*>(data);
    if (!s.offered) {
        // Only the first offer is kept. The values are given in member order, and the two list
        // flags are carried over because the assignment replaces the whole state.
        s = CopyState{true, format, width, height, stride, s.listed, s.listsBuffers, false, false};
    }
    if (!s.listsBuffers) {
        s.listed = true;
    }
}
void onFlags(void*, zwlr_screencopy_frame_v1*, std::uint32_t) {}
void onReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
    static_cast<CopyState*>(data)->ready = true;
}
void onFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<CopyState*>(data)->failed = true;
}
void onDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t,
              std::uint32_t) {}
void onDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<CopyState*>(data)->listed = true;
}
constexpr zwlr_screencopy_frame_v1_listener kListener{onBuffer, onFlags,  onReady,     onFailed,
                                                      onDamage, onDmabuf, onBufferDone};

// A shared-memory buffer that the copies land in; their pixels are not read.
class CopyTarget {
  public:
    CopyTarget(wl_shm* shm, const CopyState& s) : size_(std::size_t{s.stride} * s.height) {
        fd_ = memfd_create("peerlet-still", MFD_CLOEXEC);
        if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
            throw PlatformError("no shared memory for the frame");
        }
        // The pool is needed only to create the buffer and goes at the end of the constructor; the
        // protocol keeps the memory alive for as long as a buffer made from it exists.
        Owned<wl_shm_pool> pool(wl_shm_create_pool(shm, fd_, static_cast<std::int32_t>(size_)));
        buffer_.reset(wl_shm_pool_create_buffer(pool.get(), 0, static_cast<std::int32_t>(s.width),
                                                static_cast<std::int32_t>(s.height),
                                                static_cast<std::int32_t>(s.stride), s.format));
    }
    ~CopyTarget() {
        buffer_.reset();
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    CopyTarget(const CopyTarget&) = delete;
    CopyTarget& operator=(const CopyTarget&) = delete;
    wl_buffer* buffer() const { return buffer_.get(); }

  private:
    std::size_t size_;
    int fd_ = -1;
    Owned<wl_buffer> buffer_;
};

// Rounded up, so that 0.4 ms left becomes 1 ms and not 0, which would make the caller's loop spin.
// A time already past gives 0, not a negative wait.
std::chrono::milliseconds until(Clock::time_point when) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()));
}

}  // namespace

Stillness waitForStillOutput(CaptureConnection& connection, wl_output* output, std::int64_t stillMs,
                             std::int64_t limitMs) {
    ::wayland::Session& session = *connection.session;
    zwlr_screencopy_manager_v1* manager = connection.screencopy.get();
    const Clock::time_point start = Clock::now();
    const Clock::time_point limit = start + std::chrono::milliseconds(limitMs);
    const auto still = std::chrono::milliseconds(stillMs);
    auto waited = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    // The call itself counts as the first drawing, so an output that is never drawn is reported
    // still after stillMs.
    Clock::time_point lastDrawn = start;
    std::unique_ptr<CopyTarget> target;
    for (;;) {
        // Declared before the frame proxy, which points at it and is therefore destroyed first at
        // the end of each pass.
        CopyState state;
        state.listsBuffers = zwlr_screencopy_manager_v1_get_version(manager) >= 3;
        Owned<zwlr_screencopy_frame_v1> frame(
            zwlr_screencopy_manager_v1_capture_output(manager, 0, output));
        zwlr_screencopy_frame_v1_add_listener(frame.get(), &kListener, &state);
        if (!session.dispatchUntil([&] { return state.listed || state.failed; },
                                   std::chrono::seconds(5)) ||
            state.failed || !state.offered) {
            throw PlatformError("the compositor gave no frame");
        }
        if (!target) {
            target = std::make_unique<CopyTarget>(connection.shm.get(), state);
        }
        zwlr_screencopy_frame_v1_copy_with_damage(frame.get(), target->buffer());
        // With stillMs 500 and limitMs 2000, a drawing at 1800 ms makes the wait end at 2000, not
        // 2300, and the result is then not still.
        const Clock::time_point end = std::min(lastDrawn + still, limit);
        bool copied = false;
        // Dispatching may come back a little early of its limit.
        while (!copied && Clock::now() < end && session.ok()) {
            copied = session.dispatchUntil([&] { return state.ready || state.failed; }, until(end));
        }
        // The dispatch also ends with true on a failure, so `copied` alone does not mean that a
        // copy came.
        if (state.failed) {
            throw PlatformError("the compositor did not copy the frame");
        }
        // A lost connection leaves the loop above just as a timeout does. It has to be told apart
        // here, or a dead compositor would pass for a still output.
        if (!copied) {
            if (!session.ok()) {
                throw PlatformError("the compositor connection is lost");
            }
            // Compared with the end of the quiet period and not with the limit, so when both fall
            // on the same moment the output counts as still.
            return {waited(), Clock::now() >= lastDrawn + still};
        }
        lastDrawn = Clock::now();
        // Ends the loop for an output that is drawn all the time, where the quiet period never
        // runs out.
        if (lastDrawn >= limit) {
            return {waited(), false};
        }
    }
}

}  // namespace peerlet::wlroots
