// SPDX-License-Identifier: Apache-2.0
// The virtual keyboard's keymap: the US layout on the standard evdev
// keycodes, and the characters a text needs on keycodes no physical key of
// the key table uses. A keymap change reaches each client in order with the
// keys that follow it, so one keymap per batch of characters needs no wait.
// Private to pokelet/wlroots and its tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct xkb_context;

namespace pokelet::wlroots {

// The evdev codes that carry a batch's characters.
std::vector<std::uint32_t> textKeyPool();

// The keymap text with `keysyms` (evdev code -> keysym) on keys of the pool,
// self-contained as a compositor expects it; nothing when libxkbcommon cannot
// compile it (no XKB data on this system).
std::optional<std::string> keymapWithKeysyms(xkb_context* context,
                                             const std::map<std::uint32_t, std::uint32_t>& keysyms);

// One key press for a character of a text.
struct TextStroke {
    std::uint32_t evdevCode = 0;
    std::uint32_t keysym = 0;  // carried by the pool key; 0 for a key of the US layout
};

// A batch: keysyms for the pool and the strokes that type with them.
struct TextBatch {
    std::map<std::uint32_t, std::uint32_t> keysyms;
    std::vector<TextStroke> strokes;
};

// The batches that type `keysyms` (one per character, Return and Tab on their
// own keys), each with at most as many distinct keysyms as the pool has keys.
std::vector<TextBatch> textBatches(const std::vector<std::uint32_t>& keysyms);

}  // namespace pokelet::wlroots
