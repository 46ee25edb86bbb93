// SPDX-License-Identifier: Apache-2.0
// A PipeWire client of the monitors' ScreenCast streams. Mutter drops
// absolute motion against a stream until a consumer has negotiated its
// format; once it has, the consumer stops taking frames, so that Mutter
// records none while the streams exist only for the pointer.
// Private to pokelet/gnome.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace pokelet::gnome {

class StreamConsumer {
  public:
    // Connects to PipeWire and negotiates every node in `nodes`; nullptr
    // when PipeWire cannot be reached or a stream did not negotiate within
    // the bound.
    static std::unique_ptr<StreamConsumer> negotiate(const std::vector<std::uint32_t>& nodes);

    ~StreamConsumer();
    StreamConsumer(const StreamConsumer&) = delete;
    StreamConsumer& operator=(const StreamConsumer&) = delete;

    struct Private;

  private:
    explicit StreamConsumer(std::unique_ptr<Private> p);
    std::unique_ptr<Private> p_;
};

}  // namespace pokelet::gnome
