// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/shell_session.h"

#include <cstdint>
#include <memory>

#include "linux/logind_lock.h"
#include "pokelet/gnome/session_bus.h"

namespace pokelet::gnome {

namespace {

// Asks the shell over the session bus about display power and the screen lock. Both display
// functions go through powerSaveMode, which reads Mutter's property afresh each time, so no state
// is kept between calls. An empty optional means that nobody answered, which callers must keep
// apart from false.
constexpr const char* kDisplayConfig = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";
constexpr std::int32_t kPowerOn = 0;
constexpr std::int32_t kPowerUnknown = -1;

std::optional<std::int32_t> powerSaveMode(sd_bus* bus) {
    BusError error;
    std::int32_t mode = 0;
    if (sd_bus_get_property_trivial(bus, kDisplayConfig, kDisplayConfigPath, kDisplayConfig,
                                    "PowerSaveMode", error.get(), 'i', &mode) < 0) {
        return std::nullopt;
    }
    return mode;
}

}  // namespace

std::optional<bool> displaysAsleep(sd_bus* bus) {
    std::optional<std::int32_t> mode = powerSaveMode(bus);
    if (!mode) {
        return std::nullopt;
    }
    // The unknown mode counts as awake: 3 gives true, while 0 and -1 both give false.
    return *mode != kPowerOn && *mode != kPowerUnknown;
}

bool turnDisplaysOn(sd_bus* bus) {
    std::optional<std::int32_t> mode = powerSaveMode(bus);
    // Writes only when a saving mode was actually read; with no answer, or with the displays
    // already on, nothing is sent.
    if (mode && *mode != kPowerOn && *mode != kPowerUnknown) {
        BusError error;
        if (sd_bus_set_property(bus, kDisplayConfig, kDisplayConfigPath, kDisplayConfig,
                                "PowerSaveMode", error.get(), "i", kPowerOn) < 0) {
            return false;
        }
        // An accepted write is not taken as proof: the mode is read again, and the result below
        // rests on what Mutter now reports.
        mode = powerSaveMode(bus);
    }
    return mode && (*mode == kPowerOn || *mode == kPowerUnknown);
}

std::optional<bool> screenLocked(sd_bus* bus) {
    MessagePtr call = newCall(bus, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                              "org.gnome.ScreenSaver", "GetActive");
    MessagePtr reply = callAndWait(bus, call.get());
    int active = 0;
    if (reply && sd_bus_message_read(reply.get(), "b", &active) >= 0) {
        return active != 0;
    }
    // Reached when the call could not be built, failed, timed out or gave an unreadable reply, so
    // a hanging shell delays this fallback by the whole call timeout.
    return linux::logindLockedHint();
}

}  // namespace pokelet::gnome
