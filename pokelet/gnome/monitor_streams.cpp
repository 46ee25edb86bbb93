// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/monitor_streams.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pokelet/gnome/session_bus.h"

namespace pokelet::gnome {

namespace {

// One entry of the logical monitors, (iiduba(ssss)a{sv}): place, scale,
// transform, primary, its monitors (the first one's connector is kept), and
// properties.
bool readLogicalMonitor(sd_bus_message* reply, Monitor& monitor) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    int primary = 0;
    // Fields are read strictly in signature order, since sd-bus moves through a message
    // sequentially. Zero from the first call means there was no struct to enter, which counts as
    // failure here.
    if (sd_bus_message_enter_container(reply, 'r', "iiduba(ssss)a{sv}") <= 0 ||
        sd_bus_message_read(reply, "iidub", &x, &y, &scale, &transform, &primary) < 0 ||
        sd_bus_message_enter_container(reply, 'a', "(ssss)") < 0) {
        return false;
    }
    const char* connector = nullptr;
    const char* vendor = nullptr;
    const char* product = nullptr;
    const char* serial = nullptr;
    int read = 0;
    // The loop runs on after the first connector is found, because sd-bus refuses to leave an
    // array that has not been read to its end.
    while ((read = sd_bus_message_read(reply, "(ssss)", &connector, &vendor, &product, &serial)) >
           0) {
        if (monitor.connector.empty()) {
            monitor.connector = connector;
        }
    }
    if (read < 0 || sd_bus_message_exit_container(reply) < 0 ||
        sd_bus_message_skip(reply, "a{sv}") < 0 || sd_bus_message_exit_container(reply) < 0) {
        return false;
    }
    monitor.x = x;
    monitor.y = y;
    // A scale of zero or less becomes 1, since streamPointFor multiplies by it and would otherwise
    // collapse or mirror the stream coordinates.
    monitor.scale = scale > 0 ? scale : 1;
    monitor.primary = primary != 0;
    // RecordMonitor is called with the connector, so an entry without one fails, and with it the
    // whole list.
    return !monitor.connector.empty();
}

// The distance from `v` to the span [low, high).
double outside(double v, int low, int length) {
    if (v < low) {
        return low - v;
    }
    // The last pixel counts as the edge: with low 0 and length 1920, high is 1919, so 1919 gives 0
    // and 1920 gives 1.
    const double high = static_cast<double>(low) + length - 1;
    return v > high ? v - high : 0;
}

}  // namespace

std::optional<std::vector<Monitor>> currentMonitors(sd_bus* bus) {
    MessagePtr call =
        newCall(bus, "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                "org.gnome.Mutter.DisplayConfig", "GetCurrentState");
    MessagePtr reply = callAndWait(bus, call.get());
    std::uint32_t serial = 0;
    // The serial and the physical monitors come before the logical ones and have to be consumed to
    // reach them.
    if (!reply || sd_bus_message_read(reply.get(), "u", &serial) < 0 ||
        sd_bus_message_skip(reply.get(), "a((ssss)a(siiddada{sv})a{sv})") < 0 ||
        sd_bus_message_enter_container(reply.get(), 'a', "(iiduba(ssss)a{sv})") < 0) {
        return std::nullopt;
    }
    std::vector<Monitor> monitors;
    for (;;) {
        Monitor monitor;
        // With 0 as its second argument this asks about the current array, not the whole message.
        // An empty array therefore yields an empty list, not a failure.
        if (sd_bus_message_at_end(reply.get(), 0) > 0) {
            break;
        }
        if (!readLogicalMonitor(reply.get(), monitor)) {
            return std::nullopt;
        }
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

std::optional<StreamPoint> streamPointFor(const std::vector<Monitor>& monitors, Point p) {
    const Monitor* origin = nullptr;
    for (const Monitor& m : monitors) {
        // The first monitor with an area is taken, then replaced by a primary one; once a primary
        // is held, nothing replaces it.
        if (m.width > 0 && m.height > 0 && (origin == nullptr || (m.primary && !origin->primary))) {
            origin = &m;
        }
    }
    if (origin == nullptr) {
        return std::nullopt;
    }
    // Request coordinates become global ones: with the origin monitor at x 1920, a request's x of
    // 10 is 1930.
    const double gx = p.x + origin->x;
    const double gy = p.y + origin->y;
    std::size_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        if (m.width <= 0 || m.height <= 0) {
            continue;
        }
        const double distance = std::hypot(outside(gx, m.x, m.width), outside(gy, m.y, m.height));
        // A point inside a monitor has distance 0. The strict comparison leaves ties with the
        // earlier monitor.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    const Monitor& m = monitors[best];
    const double x = std::clamp(gx, double(m.x), double(m.x + m.width - 1));
    const double y = std::clamp(gy, double(m.y), double(m.y + m.height - 1));
    // With the origin at 0 and this monitor at x 1920, 1280 wide, scale 2, a request's x of 3300
    // is clamped to 3199. The stream gets (3199 - 1920) * 2 = 2558, and the placed point has x
    // 3199.
    return StreamPoint{best, (x - m.x) * m.scale, (y - m.y) * m.scale,
                       Point{x - origin->x, y - origin->y}};
}

}  // namespace pokelet::gnome
