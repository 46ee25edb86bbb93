// SPDX-License-Identifier: Apache-2.0
// The keyboard half of KWin's fake input: keys by evdev code, read through
// KWin's own keymap; the modifiers it holds; and text typed as strokes on
// that keymap. Private to pokelet/kde.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "pokelet/keyboard/physical_keys.h"

struct org_kde_kwin_fake_input;

namespace pokelet::kde {

// One character on the seat's keymap: its key, and the modifier keys that
// must be down (and only those) for the key to give the character.
struct Stroke {
    std::uint32_t evdevCode = 0;
    std::vector<std::uint32_t> modifierKeys;
    bool operator==(const Stroke&) const = default;
};

class FakeKeyboard {
  public:
    explicit FakeKeyboard(org_kde_kwin_fake_input* input) : input_(input) {}

    // A key press or release.
    void key(std::uint32_t evdevCode, bool down);
    // The modifier bits of the keys held down.
    unsigned heldBits() const;
    // The modifiers of `flags` that are not down go down until
    // releaseAddedModifiers; those down stay down.
    void addModifiers(std::uint64_t flags);
    void releaseAddedModifiers();
    // Presses and releases each stroke's key with exactly its modifier keys
    // down: modifier keys held for other reasons go up around the stroke
    // and down again after it.
    void type(const std::vector<Stroke>& strokes);
    // Every key it holds goes up.
    void releaseAll();

  private:
    org_kde_kwin_fake_input* input_;
    std::set<std::uint32_t> pressed_;  // evdev codes this keyboard holds down
    std::vector<std::uint32_t> addedModifierKeys_;
};

}  // namespace pokelet::kde
