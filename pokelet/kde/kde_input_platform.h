// SPDX-License-Identifier: Apache-2.0
// The input port on KWin (KDE Plasma on Wayland): fake input for the
// pointer and keycodes read through KWin's keymap, KWin's DPMS for the
// display questions, and the screen locker or systemd-logind for the lock.
#pragma once

#include <memory>

#include "pokelet/platform.h"

namespace pokelet::kde {

std::unique_ptr<InputPlatform> makeInputPlatform();

}  // namespace pokelet::kde
