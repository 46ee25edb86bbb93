// SPDX-License-Identifier: Apache-2.0
#include "peerlet/wlroots/output_capture.h"

#include <libyuv/convert_argb.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

#include "peerlet/platform.h"
#include "wayland/protocols/wlr-screencopy-unstable-v1-client.h"

namespace peerlet::wlroots {

namespace {

using ::wayland::Owned;

constexpr std::chrono::seconds kFrameLimit{5};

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
void onDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t,
              std::uint32_t) {}
void onDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<FrameState*>(data)->buffersListed = true;
}
constexpr zwlr_screencopy_frame_v1_listener kFrameListener{
    onBuffer, onFlags, onReady, onFailed, onDamage, onDmabuf, onBufferDone};

// A memory file mapped here, closed with its owner.
struct MappedFile {
    int fd = -1;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;

    MappedFile() = default;
    ~MappedFile() {
        if (data != nullptr) {
            munmap(data, size);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
};

// A shared-memory file handed to the compositor as a buffer.
class ShmBuffer {
  public:
    ShmBuffer(wl_shm* shm, const FrameState& s) {
        memory_.size = std::size_t{s.stride} * s.height;
        memory_.fd = memfd_create("peerlet-frame", MFD_CLOEXEC);
        if (memory_.fd < 0 || ftruncate(memory_.fd, static_cast<off_t>(memory_.size)) != 0) {
            throw PlatformError("no shared memory for the frame");
        }
        void* map = mmap(nullptr, memory_.size, PROT_READ | PROT_WRITE, MAP_SHARED, memory_.fd, 0);
        if (map == MAP_FAILED) {
            throw PlatformError("no shared memory for the frame");
        }
        memory_.data = static_cast<std::uint8_t*>(map);
        Owned<wl_shm_pool> pool(
            wl_shm_create_pool(shm, memory_.fd, static_cast<std::int32_t>(memory_.size)));
        buffer_.reset(wl_shm_pool_create_buffer(pool.get(), 0, static_cast<std::int32_t>(s.width),
                                                static_cast<std::int32_t>(s.height),
                                                static_cast<std::int32_t>(s.stride), s.format));
    }

    wl_buffer* buffer() const { return buffer_.get(); }
    const std::uint8_t* data() const { return memory_.data; }

  private:
    MappedFile memory_;
    Owned<wl_buffer> buffer_;  // goes before the memory
};

}  // namespace

OutputFrame captureOutput(CaptureConnection& connection, wl_output* output, bool withCursor) {
    ::wayland::Session& session = *connection.session;
    zwlr_screencopy_manager_v1* manager = connection.screencopy.get();
    FrameState state;
    state.listsBuffers = zwlr_screencopy_manager_v1_get_version(manager) >= 3;
    Owned<zwlr_screencopy_frame_v1> capture(
        zwlr_screencopy_manager_v1_capture_output(manager, withCursor ? 1 : 0, output));
    zwlr_screencopy_frame_v1_add_listener(capture.get(), &kFrameListener, &state);
    if (!session.dispatchUntil([&] { return state.buffersListed || state.failed; }, kFrameLimit) ||
        state.failed) {
        throw PlatformError("the compositor gave no frame");
    }
    if (!state.shmOffered || (!isBgrx(state.format) && !isRgbx(state.format)) || state.width == 0 ||
        state.height == 0 || state.width > 16384 || state.height > 16384 ||
        state.stride < state.width * 4) {
        throw PlatformError("the frame comes in a format this code does not read");
    }
    ShmBuffer buffer(connection.shm.get(), state);
    zwlr_screencopy_frame_v1_copy(capture.get(), buffer.buffer());
    if (!session.dispatchUntil([&] { return state.ready || state.failed; }, kFrameLimit) ||
        !state.ready) {
        throw PlatformError("the compositor did not copy the frame");
    }

    OutputFrame frame;
    frame.width = static_cast<int>(state.width);
    frame.height = static_cast<int>(state.height);
    frame.stride = frame.width * 4;
    frame.pixels.resize(static_cast<std::size_t>(frame.stride) * state.height);
    const bool flipped = (state.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    // A negative height makes libyuv read the rows bottom-up.
    const int height = flipped ? -frame.height : frame.height;
    const int srcStride = static_cast<int>(state.stride);
    if (isBgrx(state.format)) {
        libyuv::ARGBCopy(buffer.data(), srcStride, frame.pixels.data(), frame.stride, frame.width,
                         height);
    } else {
        libyuv::ABGRToARGB(buffer.data(), srcStride, frame.pixels.data(), frame.stride, frame.width,
                           height);
    }
    return frame;
}

}  // namespace peerlet::wlroots
