// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/keymap.h"

#include <algorithm>

namespace pokelet::x11 {
namespace {

// Where a keycode's keysym in `column` sits in the flat list.
std::size_t indexOf(Keycode keycode, Keycode minKeycode, int width, int column) {
    // Rows follow one another from the lowest keycode: with minimum 8 and width 4, column 1 of
    // keycode 10 is at 2 * 4 + 1 = 9. Nothing is checked here; callers check the range first.
    return static_cast<std::size_t>(keycode - minKeycode) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(column);
}

}  // namespace

Keymap::Keymap(Keycode minKeycode, int width, std::vector<Keysym> keysyms)
    : min_(minKeycode), width_(width > 0 ? width : 0), keysyms_(std::move(keysyms)) {
    // Cuts off an incomplete last row, so that the size is a multiple of the width: 10 keysyms at
    // width 4 become 8.
    if (width_ > 0) {
        keysyms_.resize(keysyms_.size() / static_cast<std::size_t>(width_) *
                        static_cast<std::size_t>(width_));
    }
}

Keycode Keymap::maxKeycode() const {
    if (width_ == 0 || keysyms_.empty()) {
        return min_;
    }
    auto rows = keysyms_.size() / static_cast<std::size_t>(width_);
    // With minimum 8 and 248 rows this is 8 + 248 - 1 = 255, the highest keycode X has; the cap
    // keeps surplus rows from wrapping round in the cast.
    return static_cast<Keycode>(std::min<std::size_t>(255, min_ + rows - 1));
}

Keysym Keymap::keysym(Keycode keycode, int column) const {
    // A column past the width reads as NoSymbol, so a search in the second group of a map two
    // columns wide finds nothing instead of reading the next key's row.
    if (width_ == 0 || keycode < min_ || keycode > maxKeycode() || column < 0 || column >= width_) {
        return NoSymbol;
    }
    return keysyms_[indexOf(keycode, min_, width_, column)];
}

std::vector<Keysym> Keymap::row(Keycode keycode) const {
    std::vector<Keysym> out(static_cast<std::size_t>(width_));
    for (int c = 0; c < width_; ++c) {
        out[static_cast<std::size_t>(c)] = keysym(keycode, c);
    }
    return out;
}

void Keymap::setRow(Keycode keycode, const std::vector<Keysym>& keysyms) {
    if (width_ == 0 || keycode < min_ || keycode > maxKeycode()) {
        return;
    }
    // A short row is filled up with NoSymbol and a long one cut, so nothing of the old row
    // remains. This changes the local copy only; telling the server is up to the caller.
    for (int c = 0; c < width_; ++c) {
        auto at = static_cast<std::size_t>(c);
        keysyms_[indexOf(keycode, min_, width_, c)] = at < keysyms.size() ? keysyms[at] : NoSymbol;
    }
}

std::optional<KeyPosition> Keymap::find(Keysym wanted, int group) const {
    // NoSymbol marks empty places, so looking for it would match the first unused one.
    if (wanted == NoSymbol) {
        return std::nullopt;
    }
    // Level is the outer loop, so a key that needs no Shift wins over a lower keycode that does: a
    // keysym shifted on keycode 20 and plain on 60 gives 60, level 0.
    for (int level = 0; level < 2; ++level) {
        // The counter is an int because an 8-bit one would wrap after 255 and the loop would not
        // end.
        for (int k = min_; k <= maxKeycode(); ++k) {
            if (keysym(static_cast<Keycode>(k), 2 * group + level) == wanted) {
                return KeyPosition{static_cast<Keycode>(k), level};
            }
        }
    }
    return std::nullopt;
}

bool Keymap::hasInGroup(Keycode keycode, Keysym wanted, int group) const {
    return wanted != NoSymbol &&
           (keysym(keycode, 2 * group) == wanted || keysym(keycode, 2 * group + 1) == wanted);
}

std::vector<Keycode> Keymap::spareKeycodes(const std::vector<Keycode>& reserved) const {
    std::vector<Keycode> spare;
    if (width_ == 0) {
        return spare;
    }
    for (int k = min_; k <= maxKeycode(); ++k) {
        auto keycode = static_cast<Keycode>(k);
        // A reserved keycode is left out even when its row is empty.
        if (std::find(reserved.begin(), reserved.end(), keycode) != reserved.end()) {
            continue;
        }
        auto r = row(keycode);
        // One symbol in any column, even of another group, rules the keycode out, as borrowing
        // replaces the whole row.
        if (std::all_of(r.begin(), r.end(), [](Keysym s) { return s == NoSymbol; })) {
            spare.push_back(keycode);
        }
    }
    return spare;
}

}  // namespace pokelet::x11
