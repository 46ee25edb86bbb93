// SPDX-License-Identifier: Apache-2.0
#include "linux/backend_choice.h"

#include <systemd/sd-bus.h>
#include <algorithm>
#include <cstdlib>

namespace linux {

namespace {

// Whether org.kde.KWin has an owner on the session bus.
bool kwinOnSessionBus() {
    // `owned` is an int because sd-bus stores a boolean of type "b" in an int; a C++ bool would be
    // too small for it.
    sd_bus* bus = nullptr;
    int owned = 0;
    if (sd_bus_open_user(&bus) >= 0) {
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               "org.kde.KWin") < 0 ||
            sd_bus_message_read(reply, "b", &owned) < 0) {
            // A failed call or an unreadable reply counts as no owner, the same answer as when the
            // bus can't be opened.
            owned = 0;
        }
        // Both release calls accept null, so the failure paths need no branches of their own.
        sd_bus_message_unref(reply);
    }
    sd_bus_flush_close_unref(bus);
    return owned != 0;
}

}  // namespace

Backend chooseBackend(const SessionFacts& facts, const Requirements& needs) {
    if (facts.gnomeExtensionAnswers) {
        return Backend::Gnome;
    }
    // Also guards the dereference below. An empty list of globals still counts as an answer and
    // goes on to the comparison.
    if (!facts.waylandDisplaySet || !facts.offeredGlobals) {
        return Backend::X11;
    }
    const auto& offered = *facts.offeredGlobals;
    const bool allOffered = std::all_of(needs.globals.begin(), needs.globals.end(), [&](auto name) {
        return std::find(offered.begin(), offered.end(), name) != offered.end();
    });
    if (!allOffered || (needs.swaySocket && !facts.swaySocketSet)) {
        return facts.kwinAnswers ? Backend::Kde : Backend::Unsupported;
    }
    return Backend::Wlroots;
}

SessionFacts probeSession(GlobalsQuery askCompositor) {
    SessionFacts facts;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    facts.waylandDisplaySet = display != nullptr && *display != '\0';
    const char* sway = std::getenv("SWAYSOCK");
    facts.swaySocketSet = sway != nullptr && *sway != '\0';
    if (facts.waylandDisplaySet) {
        facts.offeredGlobals = askCompositor();
        // The bus is asked only once a compositor has answered, since chooseBackend reads
        // `kwinAnswers` in no other case. `gnomeExtensionAnswers` is not filled in here and stays
        // false.
        facts.kwinAnswers = facts.offeredGlobals && kwinOnSessionBus();
    }
    return facts;
}

}  // namespace linux
