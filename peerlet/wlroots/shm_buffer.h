// SPDX-License-Identifier: Apache-2.0
// A shared-memory file mapped here and handed to the compositor as one
// wl_buffer, kept from one frame to the next while the frames keep their
// size and format. Private to peerlet/wlroots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wayland/proxy.h"

namespace peerlet::wlroots {

struct BufferShape {
    std::uint32_t format = 0;  // as wl_shm.format
    std::uint32_t width = 0, height = 0, stride = 0;
    bool operator==(const BufferShape&) const = default;
};

class ShmBuffer {
  public:
    // Throws PlatformError when the memory cannot be had.
    ShmBuffer(wl_shm* shm, const BufferShape& shape);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    const BufferShape& shape() const { return shape_; }
    wl_buffer* buffer() const { return buffer_.get(); }
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    void release();

    BufferShape shape_;
    int fd_ = -1;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    ::wayland::Owned<wl_buffer> buffer_;  // goes before the memory
};

}  // namespace peerlet::wlroots
