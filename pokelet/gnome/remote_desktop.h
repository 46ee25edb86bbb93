// SPDX-License-Identifier: Apache-2.0
// One session of Mutter's RemoteDesktop with a ScreenCast session linked to
// it (a stream per monitor, which absolute motion is given against, each
// negotiated by a PipeWire consumer so that Mutter takes the motion), kept
// for the process's life: ending a session takes the keyboard focus from
// clients, and the first key of a new session is lost. Every event is a
// method call answered once Mutter has taken it.
// Private to pokelet/gnome.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pokelet/gnome/monitor_streams.h"
#include "pokelet/gnome/session_bus.h"
#include "pokelet/gnome/stream_consumer.h"

namespace pokelet::gnome {

class RemoteDesktop {
  public:
    // A started session on `bus`, its first lost key spent; nullptr when
    // Mutter does not offer one or it does not start.
    static std::unique_ptr<RemoteDesktop> start(sd_bus* bus);

    RemoteDesktop(const RemoteDesktop&) = delete;
    RemoteDesktop& operator=(const RemoteDesktop&) = delete;
    ~RemoteDesktop() = default;

    // True once Mutter closed the session or left the bus (the shell ended
    // or restarted), as far as the messages handled so far tell.
    bool closed() const { return closed_; }

    // Each is false when Mutter did not take the event.
    bool key(std::uint32_t evdevCode, bool down);
    bool keysym(std::uint32_t keysym, bool down);
    bool button(std::uint32_t linuxButton, bool down);
    // Wheel clicks on one axis (0 vertical, 1 horizontal); positive steps
    // scroll down or right.
    bool wheel(std::uint32_t axis, std::int32_t steps);
    // Absolute motion to a point of one monitor's stream.
    bool motion(std::size_t monitor, double x, double y);

    // The monitors with their areas, in the order of their streams.
    const std::vector<Monitor>& monitors() const { return monitors_; }

  private:
    explicit RemoteDesktop(sd_bus* bus) : bus_(bus) {}
    bool open();
    bool recordMonitors(const std::string& screenCastPath);
    bool watchForEnd();
    bool awaitNodes();
    template <typename... Args>
    bool notify(const char* member, const char* types, Args... args);
    static int ended(sd_bus_message* message, void* self, sd_bus_error* error);
    static int nodeAdded(sd_bus_message* message, void* self, sd_bus_error* error);

    sd_bus* bus_;
    std::string sessionPath_;
    std::vector<Monitor> monitors_;
    std::vector<std::string> streams_;  // one per monitor
    std::vector<std::uint32_t> nodes_;  // their PipeWire nodes, 0 until announced
    SlotPtr nodeSlot_;
    std::unique_ptr<StreamConsumer> consumer_;
    SlotPtr closedSlot_;
    SlotPtr ownerSlot_;
    bool closed_ = false;
};

}  // namespace pokelet::gnome
