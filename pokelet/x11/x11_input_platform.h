// SPDX-License-Identifier: Apache-2.0
// The input port on an X11 display: XTEST for pointer and key events, the
// core keymap for text, and the X extensions and systemd-logind for the
// state questions. The display is the one every X client of this session
// would use; without one, every permission reads false.
#pragma once

#include <memory>

#include "pokelet/platform.h"

namespace pokelet::x11 {

std::unique_ptr<InputPlatform> makeInputPlatform();

}  // namespace pokelet::x11
