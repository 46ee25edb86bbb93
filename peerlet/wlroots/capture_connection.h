// SPDX-License-Identifier: Apache-2.0
// One connection of the capture backend to the compositor with the globals
// a frame is taken through, and the buffer frames are copied into. Private to
// peerlet/wlroots.
#pragma once

#include <memory>

#include "peerlet/wlroots/shm_buffer.h"
#include "wayland/proxy.h"
#include "wayland/session.h"

namespace peerlet::wlroots {

// The members end in reverse order: the globals before the connection.
struct CaptureConnection {
    std::unique_ptr<::wayland::Session> session;
    ::wayland::Owned<wl_shm> shm;
    ::wayland::Owned<zwlr_screencopy_manager_v1> screencopy;
    // Kept from one frame to the next while they have one shape.
    std::unique_ptr<ShmBuffer> frameBuffer{};
};

// The compositor at WAYLAND_DISPLAY with screencopy and shared memory bound;
// nullptr when none answers or it lacks either.
std::unique_ptr<CaptureConnection> openCaptureConnection();

}  // namespace peerlet::wlroots
