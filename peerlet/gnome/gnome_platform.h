// SPDX-License-Identifier: Apache-2.0
// The capture port on GNOME Shell (Wayland or X11 sessions): windows and
// captures from the peerlet extension inside the shell, which leaves hidden
// processes' windows out while it paints, monitors from Mutter.
#pragma once

#include <memory>

#include "peerlet/platform.h"

namespace peerlet::gnome {

// True when the peerlet extension answers this process on the session bus.
bool extensionAnswers();

std::unique_ptr<CapturePlatform> makeCapturePlatform();

}  // namespace peerlet::gnome
