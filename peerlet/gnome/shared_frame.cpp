// SPDX-License-Identifier: Apache-2.0
#include "peerlet/gnome/shared_frame.h"

#include <sys/mman.h>
#include <unistd.h>

namespace peerlet::gnome {

// Keeps one memory file and its read-only mapping, replacing both when a larger size is asked for
// and freeing them together at the end. The pointer and descriptor handed out stay valid until
// reserve() has to grow or the object goes.
SharedFrame::~SharedFrame() {
    release();
}

void SharedFrame::release() {
    if (data_ != nullptr) {
        munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = -1;
    data_ = nullptr;
    size_ = 0;
}

bool SharedFrame::reserve(std::size_t bytes) {
    // size_ is the capacity, so a smaller request keeps the larger mapping.
    if (bytes <= size_ && fd_ >= 0) {
        return true;
    }
    release();
    fd_ = memfd_create("peerlet-frame", MFD_CLOEXEC);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(bytes)) != 0) {
        // Works half-way too: data_ is still null, so only the descriptor is closed.
        release();
        return false;
    }
    void* mapped = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED) {
        release();
        return false;
    }
    data_ = static_cast<const std::uint8_t*>(mapped);
    size_ = bytes;
    return true;
}

}  // namespace peerlet::gnome
