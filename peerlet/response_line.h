// SPDX-License-Identifier: Apache-2.0
// The response line of a successful capture, written directly: base64 and
// the envelope in one pass into a buffer kept from one response to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "peerlet/capture.h"

namespace peerlet {

class CaptureLineWriter {
  public:
    // {"data":{"height":…,"jpeg":"…","width":…},"id":…,"ok":true} and a line
    // feed: the same bytes as the envelope serialised as JSON with every "/"
    // escaped. Valid until the next call.
    std::string_view line(std::int64_t id, const CapturedImage& image);

    // Makes room for the line of any JPEG up to `jpegBytes` and maps the
    // pages such a line fills, so that the first answer neither allocates
    // nor faults.
    void prepare(std::size_t jpegBytes);

  private:
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
};

}  // namespace peerlet
