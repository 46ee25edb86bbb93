// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/session_bus.h"

#include <systemd/sd-bus.h>
#include <cstring>

#include "linux/logind_lock.h"

namespace pokelet::kde {

namespace {

// Answers two desktop questions over short-lived user bus connections: whether the screen is
// locked and whether KWin offers its screenshot interface. screenLocked asks the screen saver
// service first and logind only if that gives no answer, so an empty result here means unknown
// rather than unlocked.
std::optional<bool> screenSaverActive() {
    sd_bus* bus = nullptr;
    std::optional<bool> active;
    if (sd_bus_open_user(&bus) >= 0) {
        sd_bus_message* reply = nullptr;
        int value = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.ScreenSaver", "/ScreenSaver",
                               "org.freedesktop.ScreenSaver", "GetActive", nullptr, &reply,
                               "") >= 0 &&
            sd_bus_message_read(reply, "b", &value) >= 0) {
            active = value != 0;
        }
        sd_bus_message_unref(reply);
    }
    sd_bus_flush_close_unref(bus);
    return active;
}

}  // namespace

bool screenshotServed() {
    sd_bus* bus = nullptr;
    bool served = false;
    if (sd_bus_open_user(&bus) >= 0) {
        sd_bus_message* reply = nullptr;
        const char* xml = nullptr;
        // Introspection shows whether the interface is there without taking a screenshot. Each
        // step needs the one before it, so xml is searched only after a successful read, and any
        // failure gives false. The quotes in the search text make the whole name match, not just
        // the start of a longer one.
        served = sd_bus_call_method(bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                    "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
                                    &reply, "") >= 0 &&
                 sd_bus_message_read(reply, "s", &xml) >= 0 &&
                 std::strstr(xml, "\"org.kde.KWin.ScreenShot2\"") != nullptr;
        // xml points into the reply, so the reply is released only after the search.
        sd_bus_message_unref(reply);
    }
    sd_bus_flush_close_unref(bus);
    return served;
}

std::optional<bool> screenLocked() {
    // This tests whether an answer came, not its value: a reply of false is returned as it is,
    // without asking logind.
    if (auto active = screenSaverActive()) {
        return active;
    }
    return linux::logindLockedHint();
}

}  // namespace pokelet::kde
