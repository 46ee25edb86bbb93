// SPDX-License-Identifier: Apache-2.0
// One connection to an X server: the xcb connection, the screen's root, the
// extensions the backends use (each with the version they need) and the atoms
// they read. Shared (std::shared_ptr) by the parts of a backend that talk to
// the same server; a broken connection is replaced by opening a new one.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace x11 {

struct Atoms {
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t netWmPid = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
};

enum class Extension {
    RandrMonitors,  // RandR 1.5
    Resource,       // X-Resource 1.2 (client ids)
    Shape,
    Shm,
    XTest,
    Dpms,
    ScreenSaver,
};

class Connection {
  public:
    // The display every X client of this session would use (DISPLAY), or
    // `displayName`; nullptr when it cannot be reached, or when the server
    // does not answer within kServerAnswerBound (x11/server_wait.h).
    static std::shared_ptr<Connection> open(const char* displayName = nullptr);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // False once the server has gone away or the connection broke.
    bool ok() const;
    xcb_connection_t* get() const { return conn_; }
    xcb_window_t root() const { return screen_->root; }
    const xcb_screen_t& screen() const { return *screen_; }
    const xcb_setup_t& setup() const { return *xcb_get_setup(conn_); }
    // The bits of a resource id that the server gives each client alike:
    // what is left (id & ~resourceMask()) names the client.
    std::uint32_t resourceMask() const { return resourceMask_; }
    std::uint8_t rootDepth() const { return rootDepth_; }
    // Bits per pixel of the root depth's pixmap format; 0 when unknown.
    int bitsPerPixel() const { return bitsPerPixel_; }
    // True when pixels come least significant byte first (B, G, R, X).
    bool lsbFirst() const { return lsbFirst_; }
    const Atoms& atoms() const { return atoms_; }

    bool has(Extension e) const { return (extensions_ & bit(e)) != 0; }
    // For an extension that turns out unusable (SHM with a server on another
    // machine).
    void disable(Extension e) { extensions_ &= ~bit(e); }

    // Waits until the server has handled every request sent so far.
    void sync() const;

    // The event pump: reads every event the server has queued for this
    // connection (and errors of requests that wait for no reply) and hands
    // each to `handle`; without a handler they are dropped. Never blocks.
    using EventHandler = std::function<void(const xcb_generic_event_t&)>;
    void pumpEvents(const EventHandler& handle = {}) const;

  private:
    Connection() = default;
    // Opens and asks the first questions, waiting as long as the server takes.
    static std::shared_ptr<Connection> openUnbounded(const std::optional<std::string>& displayName);
    static unsigned bit(Extension e) { return 1u << static_cast<unsigned>(e); }

    xcb_connection_t* conn_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;  // in the connection's setup
    std::uint32_t resourceMask_ = 0;
    std::uint8_t rootDepth_ = 0;
    int bitsPerPixel_ = 0;
    bool lsbFirst_ = false;
    Atoms atoms_;
    unsigned extensions_ = 0;
};

}  // namespace x11
