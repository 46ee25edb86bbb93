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

using ::x11::Connection;

// Secure text entry shows as another client's active keyboard grab. The
// probe asks for a grab on an unmapped window of its own: the server answers
// "already grabbed" while another client holds the keyboard, and otherwise
// "not viewable" without grabbing anything, so that no window sees its focus
// change (a grab on a mapped window sends the focused one a focus-out and a
// focus-in). The answer is kept for the rest of the request.
class SecureInputProbe {
  public:
    bool keyboardGrabbedByAnotherClient(const Connection& connection);
    // The end of a request: the next question asks the server again.
    void forget() { answer_.reset(); }

  private:
    const Connection* connection_ = nullptr;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    std::optional<bool> answer_;
};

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
