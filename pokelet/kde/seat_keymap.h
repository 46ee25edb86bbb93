// SPDX-License-Identifier: Apache-2.0
// KWin's keymap, as the seat hands it to every keyboard client: which key
// and modifier keys type a keysym. Fake input sends keycodes, and KWin reads
// them through this keymap. Private to pokelet/kde and its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "pokelet/kde/fake_keyboard.h"
#include "wayland/proxy.h"

struct xkb_context;
struct xkb_keymap;
struct wl_seat;

namespace pokelet::kde {

// The stroke that types `keysym` on the first layout of `keymap`: the first
// key (by code) with a level that gives it under no modifier, Shift, the
// level-three shift, or both; nothing when no key gives it so.
std::optional<Stroke> strokeFor(xkb_keymap* keymap, std::uint32_t keysym);

class SeatKeymap {
  public:
    // Asks the seat for a keyboard; the keymap arrives with the next round
    // trip of the connection, and again whenever KWin changes it.
    SeatKeymap(wl_seat* seat, xkb_context* context);
    ~SeatKeymap();
    SeatKeymap(const SeatKeymap&) = delete;
    SeatKeymap& operator=(const SeatKeymap&) = delete;

    bool received() const { return keymap_ != nullptr; }
    // The stroke for `keysym` on the keymap KWin gave last.
    std::optional<Stroke> strokeOf(std::uint32_t keysym) const;

  private:
    void take(int fd, std::uint32_t size);

    xkb_context* context_;
    ::wayland::Owned<wl_keyboard> keyboard_;
    xkb_keymap* keymap_ = nullptr;

    friend struct KeyboardListener;
};

}  // namespace pokelet::kde
