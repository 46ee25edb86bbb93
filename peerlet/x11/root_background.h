// SPDX-License-Identifier: Apache-2.0
// Whether the root window's background may show a hidden process: the
// pixmap that desktop setters name on the root (_XROOTPMAP_ID,
// ESETROOT_PMAP_ID) is judged by the process of the client that made it.
// A pixmap whose client has gone (a setter that kept it and quit) has no
// process to judge and shows. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <vector>

#include "peerlet/x11/capture_stack.h"
#include "peerlet/x11/checked_connection.h"

namespace peerlet::x11 {

class RootBackground {
  public:
    // Names the two properties: one round trip.
    explicit RootBackground(const Connection& connection);

    // The root's properties asked, so that their answer can share a round
    // trip with other questions.
    struct Asked {
        std::vector<xcb_get_property_cookie_t> properties;
    };
    Asked ask(const Connection& connection) const;

    // True when a background pixmap named on the root was made by a
    // process the rule hides. Every answer is read; one more round trip
    // when a pixmap is named. With the server grabbed.
    bool hidden(const Connection& connection, const HidingRule& rule, const Asked& asked) const;

  private:
    std::array<xcb_atom_t, 2> properties_{XCB_ATOM_NONE, XCB_ATOM_NONE};
};

}  // namespace peerlet::x11
