// SPDX-License-Identifier: Apache-2.0
// The virtual keyboard's keymap: the US layout on the standard evdev
// keycodes, and the characters a text needs on keycodes no physical key of
// the key table uses. A keymap change reaches each client in order with the
// keys that follow it, so one keymap per batch of characters needs no wait.
// Private to pokelet/wlroots and its tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace pokelet::wlroots {

struct XkbKeymapUnref {
    void operator()(xkb_keymap* keymap) const;
};
using XkbKeymap = std::unique_ptr<xkb_keymap, XkbKeymapUnref>;

// The evdev codes that carry a batch's characters.
std::vector<std::uint32_t> textKeyPool();

// A keymap compiled, and its text, self-contained as a compositor expects it.
struct TextKeymap {
    XkbKeymap keymap;
    std::string text;
};

// The keymap with `keysyms` (evdev code -> keysym) on keys of the pool;
// nothing when libxkbcommon cannot compile it (no XKB data on this system).
std::optional<TextKeymap> keymapWithKeysyms(xkb_context* context,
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
