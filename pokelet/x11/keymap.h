// SPDX-License-Identifier: Apache-2.0
// A snapshot of the X server's core keyboard mapping (keycode -> keysyms) and
// the lookups the backend makes on it. Plain data: filled from the server by
// the backend, kept in step with the changes the backend makes itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pokelet::x11 {

using Keysym = std::uint32_t;
using Keycode = std::uint8_t;

inline constexpr Keysym NoSymbol = 0;

// Where a keysym sits: the keycode and the shift level (0 plain, 1 shifted)
// within a keyboard group. The core keymap holds the two levels of group 1
// in columns 0 and 1, those of group 2 in columns 2 and 3.
struct KeyPosition {
    Keycode keycode = 0;
    int level = 0;
    bool operator==(const KeyPosition&) const = default;
};

class Keymap {
  public:
    Keymap() = default;
    // keysyms holds `width` entries per keycode, from minKeycode on.
    Keymap(Keycode minKeycode, int width, std::vector<Keysym> keysyms);

    bool empty() const { return width_ == 0; }
    Keycode minKeycode() const { return min_; }
    Keycode maxKeycode() const;
    int width() const { return width_; }

    // NoSymbol outside the map.
    Keysym keysym(Keycode keycode, int column) const;
    std::vector<Keysym> row(Keycode keycode) const;
    void setRow(Keycode keycode, const std::vector<Keysym>& keysyms);

    // The lowest keycode with the keysym on level 0 of `group` (0 for the
    // first), else the lowest with it on level 1; nothing when the group has
    // it nowhere, or the keymap has no columns for the group.
    std::optional<KeyPosition> find(Keysym wanted, int group = 0) const;
    // Whether the keycode carries the keysym on level 0 or 1 of `group`.
    bool hasInGroup(Keycode keycode, Keysym wanted, int group = 0) const;
    // Keycodes without any keysym, ascending, leaving out `reserved`.
    std::vector<Keycode> spareKeycodes(const std::vector<Keycode>& reserved) const;

  private:
    Keycode min_ = 0;
    int width_ = 0;
    std::vector<Keysym> keysyms_;
};

}  // namespace pokelet::x11
