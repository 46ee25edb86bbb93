// SPDX-License-Identifier: Apache-2.0
// Windows whose every change the server reports to this connection, so that
// what a walk read of them can be used again while no report came: a walk
// asks for the reports of a window before it reads anything of it, and
// events and replies arrive in order, so after a round trip every change
// made before it has been reported. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "peerlet/x11/checked_connection.h"

namespace peerlet::x11 {

// What a window states of itself: the properties its client sets.
struct StatedProperties {
    std::optional<std::string> wmClass;      // the class half of WM_CLASS
    std::optional<std::string> name;         // _NET_WM_NAME, else WM_NAME
    std::optional<std::int64_t> claimedPid;  // _NET_WM_PID
    std::optional<std::string> gtkApplicationId;
};

class FollowedWindows {
  public:
    // Asks for the reports of `window` unless they are already asked for:
    // its own structure, its children's, its properties and, for a
    // top-level, its shape. Sent without waiting; a window gone meanwhile
    // costs an error event, which changes nothing here.
    void follow(const Connection& connection, xcb_window_t window, bool topLevel);

    // The core events that note() reads; of the extensions', the Shape
    // extension's ShapeNotify.
    static constexpr std::array<std::uint8_t, 9> kCoreEvents{
        XCB_CREATE_NOTIFY,    XCB_DESTROY_NOTIFY,   XCB_MAP_NOTIFY,
        XCB_UNMAP_NOTIFY,     XCB_CONFIGURE_NOTIFY, XCB_GRAVITY_NOTIFY,
        XCB_CIRCULATE_NOTIFY, XCB_REPARENT_NOTIFY,  XCB_PROPERTY_NOTIFY};

    // Counts the changes an event reports.
    void note(const Connection& connection, const xcb_generic_event_t& event);

    // Change counters. `structure`: the windows' tree, stacking, geometry,
    // mapping, shapes and WM_STATE. `properties`: the names and pids that
    // the windows' clients state. A reading taken when a counter had a value
    // is still what the server holds while the counter keeps it.
    std::uint64_t structure() const { return structure_; }
    std::uint64_t properties() const { return properties_; }

    // The windows that reports of structure changes named (the window
    // changed, and the one the report came through) since the last take.
    const std::unordered_set<xcb_window_t>& touched() const { return touched_; }
    std::unordered_set<xcb_window_t> takeTouched() { return std::exchange(touched_, {}); }

    // What a followed window stated when it was last read, while no change
    // of those properties or of the window has been reported since;
    // nullptr otherwise. Kept only for windows followed before they were
    // read.
    const StatedProperties* stated(xcb_window_t window) const;
    void keepStated(xcb_window_t window, StatedProperties properties);

  private:
    std::unordered_set<xcb_window_t> followed_;
    std::unordered_set<xcb_window_t> shapeFollowed_;
    int shapeNotify_ = -1;  // the type of the shape events, once any are asked for
    std::unordered_map<xcb_window_t, StatedProperties> stated_;
    std::unordered_set<xcb_window_t> touched_;
    std::uint64_t structure_ = 0;
    std::uint64_t properties_ = 0;
};

}  // namespace peerlet::x11
