// SPDX-License-Identifier: Apache-2.0
// Mutter's monitors as the pointer sees them: each logical monitor with its
// area in the global layout, and where a request's point falls on the
// ScreenCast stream of one of them. Absolute motion through RemoteDesktop
// is given in a stream's coordinates.
// Private to pokelet/gnome and its tests.
#pragma once

#include <systemd/sd-bus.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pokelet/platform.h"

namespace pokelet::gnome {

// A logical monitor: the connector of its first monitor, its place in the
// global layout (logical pixels), and its scale.
struct Monitor {
    std::string connector;
    int x = 0;
    int y = 0;
    int width = 0;  // from the monitor's stream; 0 until then
    int height = 0;
    double scale = 1;
    bool primary = false;
};

// The logical monitors that DisplayConfig's GetCurrentState lists (without
// sizes), or nothing when it does not answer.
std::optional<std::vector<Monitor>> currentMonitors(sd_bus* bus);

// Where a point of a request lands. Request coordinates have their origin at
// the primary monitor's corner (the first monitor's without a primary); a
// point off every monitor goes to the nearest monitor's nearest pixel.
struct StreamPoint {
    std::size_t monitor = 0;  // index into the monitors
    double x = 0;             // in the stream's pixels
    double y = 0;
    Point placed;  // where the pointer goes, in request coordinates
};

// Nothing when no monitor has an area.
std::optional<StreamPoint> streamPointFor(const std::vector<Monitor>& monitors, Point p);

}  // namespace pokelet::gnome
