// SPDX-License-Identifier: Apache-2.0
#include "linux/logind_lock.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#include <cstdlib>

namespace linux {

// Asks logind over the system bus for the object path of this process's session, then reads
// LockedHint from that object. A failure at any step gives nothing, which callers can tell apart
// from an unlocked session.
std::optional<bool> logindLockedHint() {
    char* session = nullptr;
    if (sd_pid_get_session(0, &session) < 0 || session == nullptr) {
        return std::nullopt;
    }
    std::optional<bool> result;
    sd_bus* bus = nullptr;
    sd_bus_message* reply = nullptr;
    const char* path = nullptr;
    int locked = 0;
    if (sd_bus_open_system(&bus) >= 0 &&
        sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "GetSession", nullptr, &reply, "s",
                           session) >= 0 &&
        sd_bus_message_read(reply, "o", &path) >= 0 &&
        sd_bus_get_property_trivial(bus, "org.freedesktop.login1", path,
                                    "org.freedesktop.login1.Session", "LockedHint", nullptr, 'b',
                                    &locked) >= 0) {
        result = locked != 0;
    }
    // `path` points into `reply`, so the message is released only after the property read. Both
    // unref calls accept null, which covers a chain that stopped early.
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    std::free(session);
    return result;
}

}  // namespace linux
