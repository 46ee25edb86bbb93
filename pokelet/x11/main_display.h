// SPDX-License-Identifier: Apache-2.0
// Where the main display sits on the X screen: the RandR primary monitor, or
// the first monitor when none is primary. Request coordinates have their
// origin at its top-left corner; X addresses the root window.
#pragma once

#include "pokelet/platform.h"
#include "x11/connection.h"

namespace pokelet::x11 {

// The root coordinates of the main display's top-left corner; (0, 0) without
// RandR monitors.
Point mainDisplayOrigin(const ::x11::Connection& connection);

// Asks the server for the events that say the monitors changed.
void watchMonitors(const ::x11::Connection& connection);

// Whether an event of the connection says the monitors may have changed.
bool isMonitorChange(const ::x11::Connection& connection, const xcb_generic_event_t& event);

}  // namespace pokelet::x11
