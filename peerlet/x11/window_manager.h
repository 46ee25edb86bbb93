// SPDX-License-Identifier: Apache-2.0
// The window manager's process: the client of the window that the root's
// _NET_SUPPORTING_WM_CHECK names. The question is asked before a look's
// round trip, so that its answer comes with that round trip's. Private to
// peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

#include "peerlet/x11/checked_connection.h"
#include "peerlet/x11/followed_windows.h"

namespace peerlet::x11 {

// The question about the check window, sent when it is made.
class WindowManagerQuestion {
  public:
    // `checkAtom` caches the atom of _NET_SUPPORTING_WM_CHECK for the
    // connection: once the server has it, it keeps it as long as it runs.
    WindowManagerQuestion(const Connection& c, xcb_atom_t& checkAtom);

    // The window that _NET_SUPPORTING_WM_CHECK names.
    std::optional<xcb_window_t> answer();

  private:
    ::x11::Asked<xcb_get_property_cookie_t> askCheck() const;

    const Connection& c_;
    xcb_atom_t& checkAtom_;
    ::x11::Asked<xcb_intern_atom_cookie_t> atom_;
    ::x11::Asked<xcb_get_property_cookie_t> check_;
};

// The window manager's process, kept for one connection.
class WindowManagerProcess {
  public:
    WindowManagerQuestion ask(const Connection& c) { return {c, checkAtom_}; }

    // The client of the check window that `question` names. That window is
    // followed from then on, and its client kept while the change counters
    // of `followed` keep their values.
    std::optional<std::int32_t> pid(const Connection& c, WindowManagerQuestion& question,
                                    FollowedWindows& followed);

  private:
    xcb_atom_t checkAtom_ = XCB_ATOM_NONE;
    // The client of the check window, as asked when the change counters
    // had these values: still its client while they keep them, since that
    // window cannot change hands without its destruction (or a new
    // _NET_WM_PID) being reported.
    struct Known {
        xcb_window_t window = XCB_WINDOW_NONE;
        std::uint64_t structure = 0;
        std::uint64_t properties = 0;
        std::optional<std::int32_t> pid;
    };
    std::optional<Known> known_;
};

}  // namespace peerlet::x11
