// SPDX-License-Identifier: Apache-2.0
#include "peerlet/wlroots/shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "peerlet/platform.h"

namespace peerlet::wlroots {

// Creates a memory file, maps it shared so that what the compositor writes is seen here, and wraps
// it in a wl_buffer through a pool that lasts only for the constructor. A failed constructor calls
// release() itself, since the destructor does not run for an object that was never completed.
ShmBuffer::ShmBuffer(wl_shm* shm, const BufferShape& shape)
    : shape_(shape), size_(std::size_t{shape.stride} * shape.height) {
    fd_ = memfd_create("peerlet-frame", MFD_CLOEXEC);
    void* map = fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(size_)) == 0
                    ? mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0)
                    : MAP_FAILED;
    if (map == MAP_FAILED) {
        release();
        throw PlatformError("no shared memory for the frame");
    }
    data_ = static_cast<std::uint8_t*>(map);
    ::wayland::Owned<wl_shm_pool> pool(
        wl_shm_create_pool(shm, fd_, static_cast<std::int32_t>(size_)));
    buffer_.reset(wl_shm_pool_create_buffer(pool.get(), 0, static_cast<std::int32_t>(shape.width),
                                            static_cast<std::int32_t>(shape.height),
                                            static_cast<std::int32_t>(shape.stride), shape.format));
}

ShmBuffer::~ShmBuffer() {
    release();
}

// Each part is checked before it is freed, so this also works on a half-built object. The size
// must still be the mapped one when munmap is called.
void ShmBuffer::release() {
    buffer_.reset();
    if (data_ != nullptr) {
        munmap(data_, size_);
        data_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

}  // namespace peerlet::wlroots
