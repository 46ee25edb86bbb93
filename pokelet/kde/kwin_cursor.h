// SPDX-License-Identifier: Apache-2.0
// Where KWin's pointer is, whoever moved it: no Wayland client can read it,
// so a short KWin script reads workspace.cursorPos and calls back over the
// session bus. Private to pokelet/kde.
#pragma once

#include <optional>

#include "pokelet/platform.h"

namespace pokelet::kde {

// The pointer in KWin's global logical space; nothing when KWin does not
// load or run the script, or its answer does not come.
std::optional<Point> kwinCursorPosition();

}  // namespace pokelet::kde
