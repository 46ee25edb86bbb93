// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/session_bus.h"

namespace pokelet::gnome {

// Wraps sd-bus so that a failure comes back as nullptr or false and each connection, request and
// reply has a single owner that releases it. A request starts in newCall, may have arguments
// appended by the caller, and goes out through callAndWait, which blocks for the reply.
// nameHasOwner runs that whole path against the bus daemon itself.
BusPtr openSessionBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        return nullptr;
    }
    return BusPtr(bus);
}

MessagePtr newCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                   const char* member) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, destination, path, interface, member) < 0) {
        return nullptr;
    }
    return MessagePtr(call);
}

MessagePtr callAndWait(sd_bus* bus, sd_bus_message* call) {
    // Lets a caller pass on what newCall returned without checking it: a call that could not be
    // built ends like one that failed.
    if (call == nullptr) {
        return nullptr;
    }
    BusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call(bus, call, kCallTimeoutUsec, error.get(), &reply) < 0) {
        return nullptr;
    }
    return MessagePtr(reply);
}

bool nameHasOwner(sd_bus* bus, const char* name) {
    MessagePtr call = newCall(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner");
    if (!call || sd_bus_message_append(call.get(), "s", name) < 0) {
        return false;
    }
    MessagePtr reply = callAndWait(bus, call.get());
    // sd-bus stores a "b" value in an int, so a bool here would be overwritten past its end.
    int owned = 0;
    return reply && sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned != 0;
}

bool processPending(sd_bus* bus) {
    int handled = 0;
    // Each turn handles at most one step of work; 0 means nothing is left and a negative value is
    // an error, which the return turns into false.
    while ((handled = sd_bus_process(bus, nullptr)) > 0) {
    }
    return handled == 0 && sd_bus_is_open(bus) > 0;
}

}  // namespace pokelet::gnome
