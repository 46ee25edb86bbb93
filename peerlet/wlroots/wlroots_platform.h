// SPDX-License-Identifier: Apache-2.0
// The capture port on a wlroots compositor (sway): outputs and frames over
// Wayland (xdg-output, wlroots' screencopy into shared memory), windows and
// their processes from sway's IPC tree.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "peerlet/platform.h"

namespace peerlet::wlroots {

// The globals this backend needs; it also needs sway's IPC socket.
std::span<const std::string_view> requiredGlobals();

std::unique_ptr<CapturePlatform> makeCapturePlatform();

}  // namespace peerlet::wlroots
