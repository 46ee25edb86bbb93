// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/seat_keymap.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace pokelet::kde {

namespace {

// Turns keysyms into key strokes on the keymap KWin supplies. SeatKeymap's constructor requests a
// keyboard from the seat, and the keymap event that follows reaches take(), which compiles the
// text and swaps it into keymap_. strokeOf passes that keymap to strokeFor, which looks for a key,
// a level and a modifier mask that can be produced with Shift and the level-three key. Searches
// run on xkb keycodes, while results are evdev codes, so the offset is removed on the way out.
constexpr std::uint32_t kEvdevOffset = 8;  // xkb keycode = evdev code + 8

// Looks at level 0 of layout 0 only. A key that yields several keysyms there doesn't match, and
// syms is read only once the count is known to be 1.
bool baseLevelGives(xkb_keymap* keymap, xkb_keycode_t key, xkb_keysym_t keysym) {
    const xkb_keysym_t* syms = nullptr;
    return xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &syms) == 1 && syms[0] == keysym;
}

// The key whose base level gives `keysym`: `preferred` (an evdev code, the
// key a person's keyboard has for it) where it does, else the first such
// key, which may be one of the keymap's keys that no keyboard has.
std::optional<std::uint32_t> keyGiving(xkb_keymap* keymap, xkb_keysym_t keysym,
                                       std::uint32_t preferred) {
    if (baseLevelGives(keymap, preferred + kEvdevOffset, keysym)) {
        return preferred;
    }
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= last && k >= kEvdevOffset; ++k) {
        if (baseLevelGives(keymap, k, keysym)) {
            return k - kEvdevOffset;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Stroke> strokeFor(xkb_keymap* keymap, std::uint32_t keysym) {
    const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    const xkb_mod_index_t levelThreeIndex = xkb_keymap_mod_get_index(keymap, "Mod5");
    // The modifier's bit alone isn't enough, since a stroke has to press a real key. KEY_LEFTSHIFT
    // is 42, so keycode 50 is tried before the others.
    const std::optional<std::uint32_t> shiftKey = keyGiving(keymap, XKB_KEY_Shift_L, KEY_LEFTSHIFT);
    const std::optional<std::uint32_t> levelThreeKey =
        keyGiving(keymap, XKB_KEY_ISO_Level3_Shift, KEY_RIGHTALT);
    // A modifier missing from the keymap gets mask 0, so a level that needs it fails the subset
    // test below. Level three is also zeroed when no key produces it; a missing Shift key is
    // tested separately.
    const xkb_mod_mask_t shift = shiftIndex == XKB_MOD_INVALID ? 0 : 1U << shiftIndex;
    const xkb_mod_mask_t levelThree =
        levelThreeIndex == XKB_MOD_INVALID || !levelThreeKey ? 0 : 1U << levelThreeIndex;

    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= last && k >= kEvdevOffset; ++k) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, k, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, k, 0, level, &syms) != 1 ||
                syms[0] != keysym) {
                continue;
            }
            // One level may be reachable through several modifier combinations. At most eight are
            // stored, and the returned count stays within that size.
            std::array<xkb_mod_mask_t, 8> masks{};
            const std::size_t count =
                xkb_keymap_key_get_mods_for_level(keymap, k, 0, level, masks.data(), masks.size());
            for (std::size_t m = 0; m < count; ++m) {
                const xkb_mod_mask_t mask = masks[m];
                // Rejects masks with other modifiers. If Shift is 0x01 and level three 0x80, then
                // 0x81 passes and presses both keys, while 0x02 (Caps Lock) is skipped and the
                // next mask is tried.
                if ((mask & ~(shift | levelThree)) != 0 || ((mask & shift) != 0 && !shiftKey)) {
                    continue;
                }
                Stroke stroke{k - kEvdevOffset, {}};
                if ((mask & shift) != 0) {
                    stroke.modifierKeys.push_back(*shiftKey);
                }
                if ((mask & levelThree) != 0) {
                    stroke.modifierKeys.push_back(*levelThreeKey);
                }
                // The first usable match wins, so a lower keycode comes before a higher one, and
                // on the same key a lower level comes first.
                return stroke;
            }
        }
    }
    return std::nullopt;
}

struct KeyboardListener {
    static SeatKeymap& of(void* data) { return *static_cast<SeatKeymap*>(data); }
    static void keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            of(data).take(fd, size);
        }
        // The descriptor is this client's to close whatever the format. A mapping doesn't depend
        // on it staying open.
        close(fd);
    }
    // The empty handlers have to exist, because libwayland aborts when an event arrives for a null
    // listener entry.
    static void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {}
    static void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t) {}
    static void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener table{keymap, enter, leave, key, modifiers, repeatInfo};
};

SeatKeymap::SeatKeymap(wl_seat* seat, xkb_context* context)
    : context_(context), keyboard_(wl_seat_get_keyboard(seat)) {
    // The listener keeps this object's address, so a SeatKeymap must stay in place while its
    // keyboard exists. Nothing is received here; events come when the connection is dispatched.
    wl_keyboard_add_listener(keyboard_.get(), &KeyboardListener::table, this);
}

SeatKeymap::~SeatKeymap() {
    xkb_keymap_unref(keymap_);
}

void SeatKeymap::take(int fd, std::uint32_t size) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text == MAP_FAILED) {
        return;
    }
    // strnlen leaves out the terminating zero and never reads past the mapped size if there is
    // none.
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(
        context_, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // A keymap that fails to compile leaves the previous one in use. The old one is released only
    // once its replacement is ready, and the first time it is null, which the call accepts.
    if (keymap != nullptr) {
        xkb_keymap_unref(keymap_);
        keymap_ = keymap;
    }
}

std::optional<Stroke> SeatKeymap::strokeOf(std::uint32_t keysym) const {
    if (keymap_ == nullptr) {
        return std::nullopt;
    }
    return strokeFor(keymap_, keysym);
}

}  // namespace pokelet::kde
