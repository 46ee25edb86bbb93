// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/session_bus.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstdint>

namespace peerlet::kde {

void BusDeleter::operator()(sd_bus* bus) const {
    sd_bus_flush_close_unref(bus);
}

void MessageDeleter::operator()(sd_bus_message* message) const {
    sd_bus_message_unref(message);
}

std::unique_ptr<SessionBus> SessionBus::open() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        return nullptr;
    }
    return std::unique_ptr<SessionBus>(new SessionBus(BusPtr(bus)));
}

bool SessionBus::connected() const {
    return sd_bus_is_open(bus_.get()) > 0;
}

std::string SessionBus::uniqueName() const {
    const char* name = nullptr;
    if (sd_bus_get_unique_name(bus_.get(), &name) < 0 || name == nullptr) {
        return {};
    }
    return name;
}

std::optional<std::string> SessionBus::ownerOf(const char* name) const {
    sd_bus_message* reply = nullptr;
    const char* owner = nullptr;
    std::optional<std::string> result;
    if (sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", nullptr, &reply, "s",
                           name) >= 0 &&
        sd_bus_message_read(reply, "s", &owner) >= 0 && owner != nullptr) {
        result = owner;
    }
    sd_bus_message_unref(reply);
    return result;
}

std::optional<pid_t> SessionBus::pidOf(const std::string& connection) const {
    sd_bus_message* reply = nullptr;
    std::uint32_t pid = 0;
    std::optional<pid_t> result;
    if (sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID", nullptr, &reply,
                           "s", connection.c_str()) >= 0 &&
        sd_bus_message_read(reply, "u", &pid) >= 0 && pid > 0) {
        result = static_cast<pid_t>(pid);
    }
    sd_bus_message_unref(reply);
    return result;
}

bool SessionBus::processUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const int handled = sd_bus_process(bus_.get(), nullptr);
        if (handled < 0) {
            return false;
        }
        if (handled > 0) {
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (sd_bus_wait(bus_.get(), static_cast<std::uint64_t>(left.count())) < 0) {
            return false;
        }
    }
    return true;
}

bool kwinOnSessionBus() {
    auto bus = SessionBus::open();
    return bus && bus->ownerOf(kKwinService).has_value();
}

}  // namespace peerlet::kde
