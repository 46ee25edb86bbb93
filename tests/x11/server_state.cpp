// SPDX-License-Identifier: Apache-2.0
#include "tests/x11/server_state.h"

#include <cstdio>

#include "x11/connection.h"
#include "x11/queries.h"
#include "x11/reply.h"

namespace pokelet_test {

// Takes a snapshot of the display's input state over a connection opened for that one call, and
// turns recorded events into short strings that tests can compare. A failed open gives a default
// ServerState, and a query that fails leaves only its own field at the default, so an empty result
// can also mean a failure.
ServerState serverState(const std::string& display) {
    ServerState state;
    auto c = ::x11::Connection::open(display.c_str());
    if (!c) {
        return state;
    }
    ::x11::Reply<xcb_query_keymap_reply_t> keys(
        xcb_query_keymap_reply(c->get(), xcb_query_keymap(c->get()), nullptr));
    for (int k = 0; keys && k < 256; ++k) {
        // The reply is a bit vector of 256 keycodes, lowest bit first: keycode 38 is bit 6 of byte
        // 4.
        if (((keys->keys[k / 8] >> (k % 8)) & 1) != 0) {
            state.keysDown.insert(k);
        }
    }
    if (auto p = ::x11::queryPointer(*c)) {
        state.modifierAndButtonMask = p->mask;
    }
    if (auto mapping = ::x11::readKeyboardMapping(*c)) {
        state.keymap = mapping->keysyms;
    }
    return state;
}

std::vector<std::string> keysAndButtons(const std::vector<SeenEvent>& events) {
    std::vector<std::string> out;
    char text[32];
    for (const auto& e : events) {
        if (e.type == "KeyPress" || e.type == "KeyRelease") {
            std::snprintf(text, sizeof text, "%s%x", e.type == "KeyPress" ? "+" : "-", e.keysym);
        } else if (e.type == "ButtonPress" || e.type == "ButtonRelease") {
            std::snprintf(text, sizeof text, "b%s%d", e.type == "ButtonPress" ? "+" : "-",
                          e.detail);
        } else {
            continue;
        }
        out.emplace_back(text);
    }
    return out;
}

}  // namespace pokelet_test
