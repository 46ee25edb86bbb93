// SPDX-License-Identifier: Apache-2.0
// One frame of one output through wlroots' screencopy, copied into the
// connection's shared memory. Private to peerlet/wlroots.
#pragma once

#include <cstdint>

#include "peerlet/wlroots/capture_connection.h"

namespace peerlet::wlroots {

// 32-bit pixels, bytes B, G, R, X in memory, top row first, in the
// connection's frame buffer: valid until its next frame.
struct OutputFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::uint8_t* pixels = nullptr;
};

// The output's next frame, with the cursor drawn in where `withCursor`.
// Throws PlatformError when the compositor refuses, offers no format this
// code reads, or does not answer within a few seconds.
OutputFrame captureOutput(CaptureConnection& connection, wl_output* output,
                          bool withCursor = false);

}  // namespace peerlet::wlroots
