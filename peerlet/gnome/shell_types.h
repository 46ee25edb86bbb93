// SPDX-License-Identifier: Apache-2.0
// What the GNOME backend reads from the shell, as plain values.
#pragma once

#include <cstdint>
#include <string>

namespace peerlet::gnome {

struct ShellRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ShellRect&) const = default;
};

// A window as the extension lists it (bottom to top).
struct ShellWindow {
    std::uint32_t id = 0;   // Mutter's stable sequence number
    std::int32_t pid = -1;  // -1 or 0 when Mutter does not know it
    ShellRect frame;
    ShellRect buffer;
    int monitor = -1;
    bool focused = false;
    bool minimized = false;
    bool x11 = false;
    bool mapped = false;
    bool operator==(const ShellWindow&) const = default;
};

// A monitor as Mutter lays it out: its place and size in the stage's
// logical units, and its pixels.
struct Monitor {
    std::string connector;
    ShellRect logical;
    int pixelWidth = 0;
    int pixelHeight = 0;
    double scale = 1;
    bool primary = false;
};

}  // namespace peerlet::gnome
