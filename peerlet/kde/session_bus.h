// SPDX-License-Identifier: Apache-2.0
// peerlet's connection to the session bus (sd-bus), with the few questions
// the KDE backend asks of the bus itself. Private to peerlet/kde.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sd_bus;
struct sd_bus_message;

namespace peerlet::kde {

struct BusDeleter {
    void operator()(sd_bus* bus) const;
};
struct MessageDeleter {
    void operator()(sd_bus_message* message) const;
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

// The well-known name KWin owns.
inline constexpr const char* kKwinService = "org.kde.KWin";

class SessionBus {
  public:
    // The bus of DBUS_SESSION_BUS_ADDRESS; nullptr when it cannot be reached.
    static std::unique_ptr<SessionBus> open();

    sd_bus* get() const { return bus_.get(); }
    bool connected() const;
    // This connection's unique name, such as ":1.42".
    std::string uniqueName() const;
    // The unique name that owns `name` now, or nothing.
    std::optional<std::string> ownerOf(const char* name) const;
    // The process of a connection, as the bus daemon knows it.
    std::optional<pid_t> pidOf(const std::string& connection) const;

    // Handles the bus's messages until `done` holds; false when the
    // connection failed or `limit` passed first.
    bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

  private:
    explicit SessionBus(BusPtr bus) : bus_(std::move(bus)) {}
    BusPtr bus_;
};

// Whether something owns org.kde.KWin on the session bus: the backend
// choice's probe.
bool kwinOnSessionBus();

}  // namespace peerlet::kde
