// SPDX-License-Identifier: Apache-2.0
// The memory the shell paints a capture into: a memory file that travels to
// the shell over D-Bus and stays mapped here, kept from one capture to the
// next and grown when a capture needs more.
#pragma once

#include <cstddef>
#include <cstdint>

namespace peerlet::gnome {

class SharedFrame {
  public:
    SharedFrame() = default;
    ~SharedFrame();
    SharedFrame(const SharedFrame&) = delete;
    SharedFrame& operator=(const SharedFrame&) = delete;

    // Makes room for `bytes`; false when the memory cannot be had.
    bool reserve(std::size_t bytes);
    int fd() const { return fd_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    void release();

    int fd_ = -1;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace peerlet::gnome
