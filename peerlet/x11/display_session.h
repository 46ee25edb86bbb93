// SPDX-License-Identifier: Apache-2.0
// One connection to the display and the readers of its events. Each part of
// the backend that follows what happens on the screen adds handlers for the
// event types it reads; processPendingEvents() reads the queue once and hands
// every event to the handlers of its type, so that no reader misses an event
// another one read. Made anew with each connection, the handlers with it.
// Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "peerlet/x11/checked_connection.h"

namespace peerlet::x11 {

class DisplaySession {
  public:
    using EventHandler = std::function<void(const xcb_generic_event_t&)>;

    explicit DisplaySession(std::shared_ptr<Connection> connection)
        : connection_(std::move(connection)) {}

    const Connection& connection() const { return *connection_; }
    Connection& connection() { return *connection_; }
    // For the parts that keep the connection as long as they live.
    const std::shared_ptr<Connection>& shared() const { return connection_; }
    bool ok() const { return connection_->ok(); }
    // Readable when events wait.
    int descriptor() const { return xcb_get_file_descriptor(connection_->get()); }

    // Handlers of a core event type, called in the order they were added.
    void addEventHandler(std::uint8_t type, EventHandler handler);
    // Handlers of an extension's event `number` (counted from the
    // extension's first event); none are added where the server lacks it.
    void addEventHandler(xcb_extension_t* extension, std::uint8_t number, EventHandler handler);
    // Called each time the queue was read, after its events were handed out.
    void addQueueReadHandler(std::function<void()> handler);

    // Reads every event queued for the connection (and errors of requests
    // that wait for no reply, which no handler takes) without waiting for
    // more, hands each to the handlers of its type, then calls the queue
    // read handlers.
    void processPendingEvents();

    // The process at the other end of a local connection: the X server.
    std::optional<std::int32_t> serverPid() const;

  private:
    std::shared_ptr<Connection> connection_;
    std::array<std::vector<EventHandler>, 128> handlers_;  // by type, without the sent bit
    std::vector<std::function<void()>> queueReadHandlers_;
};

// Holds the server grabbed, so that no window appears, moves or changes
// between reading the window tree and reading the pixels.
class ServerGrab {
  public:
    explicit ServerGrab(Connection& c) : c_(c) { xcb_grab_server(c_.get()); }
    ~ServerGrab() {
        if (c_.ok()) {
            xcb_ungrab_server(c_.get());
            xcb_flush(c_.get());
        }
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

  private:
    Connection& c_;
};

}  // namespace peerlet::x11
