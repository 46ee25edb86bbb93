// SPDX-License-Identifier: Apache-2.0
// Windows whose every change the server reports to this connection, so that
// what a walk read of them can be used again while no report came: a walk
// asks for the reports of a window before it reads anything of it, and
// events and replies arrive in order, so after a round trip every change
// made before it has been reported. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <unordered_set>

#include "peerlet/x11/connection.h"

namespace peerlet::x11 {

class FollowedWindows {
  public:
    // Asks for the reports of `window` unless they are already asked for:
    // its own structure, its children's, its properties and, for a
    // top-level, its shape. Sent without waiting; a window gone meanwhile
    // costs an error event, which changes nothing here.
    void follow(const Connection& connection, xcb_window_t window, bool topLevel);

    // Counts the changes an event reports.
    void note(const Connection& connection, const xcb_generic_event_t& event);

    // Change counters. `structure`: the windows' tree, stacking, geometry,
    // mapping, shapes and WM_STATE. `properties`: the names and pids that
    // the windows' clients state. A reading taken when a counter had a value
    // is still what the server holds while the counter keeps it.
    std::uint64_t structure() const { return structure_; }
    std::uint64_t properties() const { return properties_; }

    std::size_t size() const { return followed_.size(); }

  private:
    std::unordered_set<xcb_window_t> followed_;
    std::unordered_set<xcb_window_t> shapeFollowed_;
    std::uint64_t structure_ = 0;
    std::uint64_t properties_ = 0;
};

}  // namespace peerlet::x11
