// SPDX-License-Identifier: Apache-2.0
// The top-level windows of the root in stacking order, with the client
// window inside each window-manager frame and the processes the server
// knows as their clients. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "peerlet/x11/checked_connection.h"
#include "peerlet/x11/descendants.h"
#include "peerlet/x11/followed_windows.h"

namespace peerlet::x11 {

struct TopLevel {
    xcb_window_t frame = XCB_WINDOW_NONE;   // the child of the root
    xcb_window_t client = XCB_WINDOW_NONE;  // the window with WM_STATE, or the frame
    std::optional<std::int32_t> clientPid;  // the X server's word, not the client's

    // Read by the walks.
    bool viewable = false;
    bool inputOnly = false;     // receives input, draws nothing
    std::int32_t x = 0, y = 0;  // outer corner of the border, root coordinates
    std::int32_t width = 0, height = 0, border = 0;
    std::vector<xcb_rectangle_t> shape;  // bounding region relative to (x, y) + border

    // Set by readProperties, read from the client window.
    std::optional<std::string> wmClass;      // the class half of WM_CLASS
    std::optional<std::string> name;         // _NET_WM_NAME, else WM_NAME
    std::optional<std::int64_t> claimedPid;  // _NET_WM_PID
    std::optional<std::string> gtkApplicationId;
};

// The top-levels with their geometry, bottom-most first. Windows that vanish
// during the walk are left out. Throws PlatformError when the connection
// breaks.
std::vector<TopLevel> walkTopLevels(const Connection& connection);

// The top-levels with their geometry, and the windows inside each (`inside`, one
// per top-level), read in one walk: the clients inside frames are found on
// the way. With `followed`, the changes of every window walked are reported
// from before anything of it is read. Throws PlatformError when the
// connection breaks.
struct ScreenWindows {
    std::vector<TopLevel> tops;
    std::vector<Subtree> inside;
};
ScreenWindows walkScreen(const Connection& connection, FollowedWindows* followed = nullptr);

// The same from `last`, a walk with `followed` whose top-levels were all
// read whole: the stacking is read again, and of the top-levels only those
// that are new or in `changed`; the others are as `last` has them. Exact
// when `changed` holds every top-level that the reports since `last` began
// named, or that holds a window they named.
ScreenWindows walkScreenAgain(const Connection& connection, FollowedWindows& followed,
                              const ScreenWindows& last,
                              const std::unordered_set<xcb_window_t>& changed);

// The windows that a process other than the top-level's own put inside the
// top-levels (a tray icon in a panel, a terminal in another program's window,
// a client in a frame that has no WM_STATE yet): the outermost window of each
// such nest, as a TopLevel whose `client` is that window and whose `frame` is
// the top-level's. Nothing is asked of the server.
std::vector<TopLevel> embeddedIn(const ScreenWindows& screen);

// Every window inside the top-levels whose client the server cannot name
// (one connected over TCP), as a TopLevel like embeddedIn's: what it states
// of itself decides whether it may be a hidden application's, wherever it
// is put. Nothing is asked of the server.
std::vector<TopLevel> unnamedIn(const ScreenWindows& screen);

// Sets the properties of each window list's clients, read in one round
// trip. What a window stated and has not changed since, as `followed` knows,
// is not asked again, and what is read is kept there. Throws PlatformError
// when the connection breaks.
void readProperties(const Connection& connection,
                    const std::vector<std::vector<TopLevel>*>& windowLists,
                    FollowedWindows& followed);

}  // namespace peerlet::x11
