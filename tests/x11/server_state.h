// SPDX-License-Identifier: Apache-2.0
// What the X server holds, read by a connection of the test's own: the
// keycodes down, the modifier and button state, the keymap. These are what
// every client of the display sees, whatever pokelet believes it holds.
#pragma once

#include <xcb/xcb.h>

#include <set>
#include <string>
#include <vector>

#include "tests/x11/pokelet_xev_witness.h"

namespace pokelet_test {

struct ServerState {
    std::set<int> keysDown;
    unsigned modifierAndButtonMask = 0;  // as QueryPointer reports it
    std::vector<xcb_keysym_t> keymap;
    bool operator==(const ServerState&) const = default;
};

ServerState serverState(const std::string& display);

// The key and button events among `events`, each as "+KEYSYM" / "-KEYSYM"
// (hexadecimal) for a key press or release and "b+N" / "b-N" for a button.
std::vector<std::string> keysAndButtons(const std::vector<SeenEvent>& events);

}  // namespace pokelet_test
