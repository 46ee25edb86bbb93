// SPDX-License-Identifier: Apache-2.0
// The input port on GNOME Shell (Wayland session): Mutter's RemoteDesktop
// for the pointer and the keyboard, the shell's input method (through the
// helpers' extension) or keysyms of Mutter's keymap for text, DisplayConfig
// for the displays' power, and the shell's screen saver (logind where the
// shell has none) for the lock.
#pragma once

#include <memory>

#include "pokelet/platform.h"

namespace pokelet::gnome {

// Whether Mutter's RemoteDesktop is on the session bus.
bool remoteDesktopAnswers();

std::unique_ptr<InputPlatform> makeInputPlatform();

}  // namespace pokelet::gnome
