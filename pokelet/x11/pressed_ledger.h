// SPDX-License-Identifier: Apache-2.0
// The keys and buttons this process has down on the server, per connection:
// those it pressed through XTEST and has not released. A connection lost to a
// server that stopped answering leaves them down there (the server does not
// release a client's XTEST presses when the client goes), so they are
// released over the next connection, once the server answers again.
#pragma once

#include <cstdint>
#include <set>

#include "pokelet/x11/keymap.h"
#include "x11/connection.h"

namespace pokelet::x11 {

struct PressedInput {
    std::set<Keycode> keys;
    std::set<std::uint8_t> buttons;
    bool empty() const { return keys.empty() && buttons.empty(); }
    // Adds what `other` holds.
    void merge(const PressedInput& other);
};

// Notes one XTEST event of `type` (key or button press or release) sent over
// `connection`.
void notePressed(const ::x11::Connection& connection, std::uint8_t type, std::uint8_t detail);

// What `connection` has down, forgotten from the ledger.
PressedInput takePressed(const ::x11::Connection& connection);

// Releases over `connection` those of `pressed` that its server still holds
// down; the server has the releases when this returns.
void releaseStillDown(const ::x11::Connection& connection, const PressedInput& pressed);

}  // namespace pokelet::x11
