// SPDX-License-Identifier: Apache-2.0
// Keysyms of several keycodes changed in one XKB request, so that clients
// are told of one keymap change, where the core request takes one per run
// of consecutive keycodes.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include <xcb/xcb.h>

namespace pokelet::x11 {

// Gives each keycode of `keys` the keysyms of its two shift levels (a key of
// one group, so that every group types them) or, for two NoSymbols, none. One
// request covers the range from the lowest keycode to the highest: the
// keycodes between are written back as the server has them, read just
// before. False when the server's map could not be read; nothing is written
// then. The request is sent, not awaited.
bool setTwoLevelKeys(xcb_connection_t* xkb,
                     const std::map<std::uint8_t, std::array<std::uint32_t, 2>>& keys);

}  // namespace pokelet::x11
