// SPDX-License-Identifier: Apache-2.0
// The keysyms the compositor's own keymap can type. Mutter types a keysym
// only on a key of its current keymap (pressing Shift or AltGr for the
// level) and drops the others, so text through keysyms is limited to these.
// Private to pokelet/gnome and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

struct xkb_context;
struct xkb_keymap;

namespace pokelet::gnome {

// The keysyms on the first layout of `keymap` at the levels Mutter reaches:
// the key alone, with Shift, with AltGr.
std::set<std::uint32_t> reachableKeysyms(xkb_keymap* keymap);

// The same for the keymap the compositor at WAYLAND_DISPLAY hands a
// keyboard; nothing when it does not answer or has no keyboard.
std::optional<std::set<std::uint32_t>> compositorKeysyms(xkb_context* context);

}  // namespace pokelet::gnome
