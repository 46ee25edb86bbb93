// SPDX-License-Identifier: Apache-2.0
// From the shell's window list and Mutter's monitors to what the capture
// logic sees: displays, applications, windows and the window list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "peerlet/gnome/shell_types.h"
#include "peerlet/platform.h"

namespace peerlet::gnome {

struct ShellContent {
    ShareableContent content;
    nlohmann::json windowList = nlohmann::json::array();
};

// Displays in Mutter's order, named by connector; one application per
// process that owns a window, in the order of its first window, and the
// shell itself, which draws the top bar and the wallpaper. A window whose
// process Mutter does not know stands in the window list as a process of its
// own (minus its id). The focused window's process may show menus that are
// not listed yet.
ShellContent contentOfShell(const std::vector<ShellWindow>& windows,
                            const std::vector<Monitor>& monitors,
                            std::optional<std::int32_t> shellPid);

// The display with `displayID` among `monitors`, or nothing.
std::optional<Monitor> monitorWithId(const std::vector<Monitor>& monitors, std::uint32_t displayID);

}  // namespace peerlet::gnome
