// SPDX-License-Identifier: Apache-2.0
// One frame of one output through wlroots' screencopy, copied into shared
// memory. Private to peerlet/wlroots.
#pragma once

#include <cstdint>
#include <vector>

#include "wayland/session.h"

struct zwlr_screencopy_manager_v1;
struct wl_shm;

namespace peerlet::wlroots {

// 32-bit pixels, bytes B, G, R, X in memory, top row first.
struct OutputFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
};

// The output's next frame without the cursor. Throws PlatformError when the
// compositor refuses, offers no format this code reads, or does not answer
// within a few seconds.
OutputFrame captureOutput(::wayland::Session& session, zwlr_screencopy_manager_v1* manager,
                          wl_shm* shm, wl_output* output);

}  // namespace peerlet::wlroots
