// SPDX-License-Identifier: Apache-2.0
// Follows what the screen's top-level windows do and where their owners
// draw (a Damage object on each, reporting every drawing), for
// UnpaintedWindows. The connection's events of kCoreEvents and its Damage
// reports are handed to note(); windows that appeared since are watched by
// watchNew(). A window holds one Damage object while it is a child of the
// root, mapped or not, so that its next map is reported in full; leaving
// the root (into a window manager's frame) releases it. Private to
// peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "peerlet/x11/checked_connection.h"
#include "peerlet/x11/unpainted.h"

namespace peerlet::x11 {

class PaintWatch {
  public:
    // Needs the root's substructure events already selected, so that no
    // window escapes between the walk here and the events that follow it.
    PaintWatch(std::shared_ptr<Connection> connection, UnpaintedWindows::Clock clock);

    // The core events that note() reads.
    static constexpr std::array<std::uint8_t, 6> kCoreEvents{
        XCB_CREATE_NOTIFY, XCB_MAP_NOTIFY,     XCB_CONFIGURE_NOTIFY,
        XCB_UNMAP_NOTIFY,  XCB_DESTROY_NOTIFY, XCB_REPARENT_NOTIFY};

    // A drawing by a top-level's owner (or the server's painting of its
    // background), in root coordinates as far as it shows.
    struct Drawing {
        xcb_window_t window = XCB_WINDOW_NONE;
        Box box;
        Box inOuter;  // the same, relative to the window's outer corner
    };
    // The drawing an event reports, if it is one.
    std::optional<Drawing> note(const xcb_generic_event_t& event);
    // Puts a Damage object on each top-level made since the last call.
    void watchNew();

    const UnpaintedWindows& windows() const { return windows_; }
    UnpaintedWindows& windows() { return windows_; }

    // Requests of this connection that drew into windows: the Damage
    // reports they cause are not drawing by the windows' owners.
    void ownDrawing(std::uint32_t firstRequest, std::uint32_t lastRequest);

  private:
    // A window's Damage object and the request that made it: the report
    // the server makes of it right away is of no drawing.
    struct Watched {
        std::uint32_t damage = 0;
        std::uint32_t madeAt = 0;
    };

    void watch(xcb_window_t window);
    // The window left the root: its Damage object is released (the
    // server frees it by itself when the window is destroyed).
    void unwatch(xcb_window_t window, bool destroyed);
    bool watchedAt(xcb_window_t window, std::uint32_t sequence) const;

    std::shared_ptr<Connection> connection_;
    UnpaintedWindows windows_;
    bool damageUsable_ = false;
    std::uint8_t damageNotify_ = 0;  // the event code of a Damage report
    // One per root child followed, made by watchNew().
    std::unordered_map<xcb_window_t, Watched> watched_;
    std::vector<xcb_window_t> unwatched_;
    std::vector<xcb_window_t> sizeUnknown_;  // came back to the root
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ownRequests_;
};

}  // namespace peerlet::x11
