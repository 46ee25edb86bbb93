// SPDX-License-Identifier: Apache-2.0
// Small questions to the server that the backends and the tests ask alike.
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <string_view>
#include <vector>

#include "x11/connection.h"
#include "x11/reply.h"

namespace x11 {

// The core keyboard mapping: keysymsPerKeycode keysyms for each keycode from
// minKeycode to the server's maximum.
struct KeyboardMapping {
    xcb_keycode_t minKeycode = 0;
    int keysymsPerKeycode = 0;
    std::vector<xcb_keysym_t> keysyms;
};
std::optional<KeyboardMapping> readKeyboardMapping(const Connection& connection);

// Where the pointer is and which modifier and button masks are down;
// nullptr when the server did not answer.
Reply<xcb_query_pointer_reply_t> queryPointer(const Connection& connection);

// XCB_ATOM_NONE when the server did not answer.
xcb_atom_t internAtom(const Connection& connection, std::string_view name);

}  // namespace x11
