// SPDX-License-Identifier: Apache-2.0
// The session-bus calls of the GNOME backend: the peerlet extension's
// window list and capture (org.peerlet.Desktop1), Mutter's monitors
// (org.gnome.Mutter.DisplayConfig), and the shell's process. One
// connection, made again when it breaks (the bus outlives a shell restart).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peerlet/gnome/shell_types.h"

struct sd_bus;

namespace peerlet::gnome {

enum class Answer {
    Ok,
    NotAnswering,  // no bus, no extension (not installed, disabled, the shell gone)
    Denied,        // the extension refuses this process
    HiddenFocus,   // a hidden window has the keyboard focus
    Failed,        // the extension answered with another error
};

// What to paint: an area of the stage (logical units) at a scale, into a
// memory file of pixelWidth x pixelHeight 32-bit pixels.
struct PaintOrder {
    int x = 0, y = 0, width = 0, height = 0;
    double scale = 1;
    int pixelWidth = 0, pixelHeight = 0;
    std::vector<std::int32_t> hiddenPids;
    std::vector<std::uint32_t> keptWindows;
    int memoryFd = -1;
};

class ShellBus {
  public:
    ShellBus() = default;
    ~ShellBus();
    ShellBus(const ShellBus&) = delete;
    ShellBus& operator=(const ShellBus&) = delete;

    // The extension's windows, bottom to top.
    Answer windows(std::vector<ShellWindow>& out);
    // Paints into order.memoryFd; `stride` is the row length it used.
    Answer paint(const PaintOrder& order, int& stride);
    // Mutter's monitors; nothing when Mutter does not answer.
    std::optional<std::vector<Monitor>> monitors();
    // The process that serves the extension's name.
    std::optional<std::int32_t> shellPid();

  private:
    sd_bus* connect();
    Answer answerOf(int result, const void* error);

    sd_bus* bus_ = nullptr;
};

}  // namespace peerlet::gnome
