// SPDX-License-Identifier: Apache-2.0
// The questions about the session that the input port answers besides
// posting events: secure text entry, running applications, display sleep,
// the screen lock, and waking the displays. A null connection stands for no
// reachable display.
#pragma once

#include <cstdint>
#include <optional>

#include "x11/connection.h"

namespace pokelet::x11 {

using x11support::Connection;

// Secure text entry shows as another client's keyboard grab: a grab of our
// own on the root fails then. The probe's grab is released at once, but it
// sends the focused window a focus-out and focus-in, so it runs only when
// asked.
bool keyboardGrabbedByAnotherClient(const Connection& connection);

// A running application: a live process that owns a top-level window (a
// frame or the client inside it), as the X server knows its clients
// (X-Resource) or as the window's _NET_WM_PID says.
bool isRunningApplication(const Connection* connection, std::int32_t pid);

// X has one power state for all outputs: DPMS, when the server has it and it
// is enabled.
bool isDisplayAsleep(const Connection* connection);

// Turns the displays on (DPMS, when enabled) and resets the screen saver's
// idle timer; false when the server refused.
bool wakeDisplays(const Connection& connection);

// The lock: logind's LockedHint for this process's session; without a
// session, an active X screen saver counts as locked. Nothing when neither
// can be asked.
std::optional<bool> isScreenLocked(const Connection* connection);

}  // namespace pokelet::x11
