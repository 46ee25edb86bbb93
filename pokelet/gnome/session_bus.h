// SPDX-License-Identifier: Apache-2.0
// The session bus through sd-bus: one connection, method calls that wait for
// their reply within a bound, and the names on the bus.
// Private to pokelet/gnome.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pokelet::gnome {

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;

// How long a call may wait for the shell's reply: a shell that hangs fails
// the request instead of holding it for ever.
inline constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

// A D-Bus error for a call to fill in, freed with it.
struct BusError {
    sd_bus_error error{};  // as SD_BUS_ERROR_NULL
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error; }
};

// The session bus at DBUS_SESSION_BUS_ADDRESS; nullptr when it cannot be
// reached.
BusPtr openSessionBus();

// A call to `member` of `interface` at `path` of `destination`, with a
// message the caller fills in; the reply, or nullptr when the call failed
// (no such name, an error reply, or no reply within the bound).
MessagePtr newCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                   const char* member);
MessagePtr callAndWait(sd_bus* bus, sd_bus_message* call);

// Whether some connection owns `name` on the bus.
bool nameHasOwner(sd_bus* bus, const char* name);

// Handles every message that has arrived, without waiting; false when the
// connection is closed.
bool processPending(sd_bus* bus);

}  // namespace pokelet::gnome
