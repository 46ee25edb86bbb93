// SPDX-License-Identifier: Apache-2.0
// The structure events of the screen's top-level windows (moved, resized,
// restacked, unmapped, closed), which tell RecentCover where hidden windows
// were between captures. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>

#include "peerlet/x11/checked_connection.h"
#include "peerlet/x11/recent_cover.h"

namespace peerlet::x11 {

// Adds the root's substructure events to what this connection asks of the
// root, keeping every event it already asked for there.
void followScreenStructure(const Connection& connection);

// The events that noteStructureEvent reads.
inline constexpr std::array<std::uint8_t, 4> kStructureEvents{
    XCB_CONFIGURE_NOTIFY, XCB_UNMAP_NOTIFY, XCB_DESTROY_NOTIFY, XCB_REPARENT_NOTIFY};

// Hands one event to the tracker; events of other windows or kinds change
// nothing.
void noteStructureEvent(RecentCover& recent, const Connection& connection,
                        const xcb_generic_event_t& event);

}  // namespace peerlet::x11
