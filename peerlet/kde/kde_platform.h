// SPDX-License-Identifier: Apache-2.0
// The capture port on KDE Plasma (KWin on Wayland): outputs over Wayland,
// windows from a KWin script peerlet loads for each look, pixels through
// ScreenShot2 with the hidden windows painted over.
#pragma once

#include <memory>

#include "peerlet/platform.h"

namespace peerlet::kde {

std::unique_ptr<CapturePlatform> makeCapturePlatform();

}  // namespace peerlet::kde
