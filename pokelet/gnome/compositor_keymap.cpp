// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/compositor_keymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <memory>
#include <string>

namespace pokelet::gnome {

namespace {

// The levels Mutter presses modifiers for: none, Shift, AltGr.
constexpr xkb_level_index_t kReachableLevels = 3;

// What the compositor's announcements bring, gathered by the listeners.
struct Gathered {
    // The first seat the registry announces, bound in onGlobal. It stays null when the compositor
    // has none, which ends the query.
    wl_seat* seat = nullptr;
    std::uint32_t capabilities = 0;
    std::string keymap;
    // Set only once a text was mapped and copied, so a keymap in another format or a failed
    // mapping counts as no answer.
    bool keymapArrived = false;
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto* gathered = static_cast<Gathered*>(data);
    // Later seats are ignored. The bound version is the lower of the advertised one and 5: an
    // offer of 9 binds 5, an offer of 3 binds 3. Asking for more than is advertised would be a
    // protocol error, and a higher cap could bring events that the listeners below have no entry
    // for.
    if (gathered->seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
        gathered->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
    }
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    static_cast<Gathered*>(data)->capabilities = capabilities;
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {onCapabilities, onSeatName};

// The handler owns `fd` and closes it on every path, also when the format is not XKB text or the
// mapping fails. A size of zero is left out beforehand because mmap rejects an empty length.
void onKeymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    auto* gathered = static_cast<Gathered*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            // The text ends with a NUL that the size counts.
            gathered->keymap.assign(static_cast<const char*>(mapped),
                                    ::strnlen(static_cast<const char*>(mapped), size));
            gathered->keymapArrived = true;
            ::munmap(mapped, size);
        }
    }
    ::close(fd);
}
// The empty handlers must stay: libwayland aborts when an event arrives whose listener entry is
// null.
void onEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener = {onKeymap, onEnter,     onLeave,
                                                onKey,    onModifiers, onRepeatInfo};

struct DisplayDisconnect {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct KeymapUnref {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// The keymap text the compositor sends a new keyboard, or nothing.
std::optional<std::string> compositorKeymapText() {
    // Declared before everything made from the connection, so the disconnect runs last on every
    // return.
    const std::unique_ptr<wl_display, DisplayDisconnect> display(wl_display_connect(nullptr));
    if (!display) {
        return std::nullopt;
    }
    // The listeners write here through a raw pointer, so it has to outlive the round trips, which
    // are what dispatches the events.
    Gathered gathered;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &kRegistryListener, &gathered);
    // Each of the three round trips waits for the answers to the requests before it: first the
    // globals, then the seat's capabilities, then the keymap. None can be merged, since each step
    // needs an object or a fact from the one before.
    if (wl_display_roundtrip(display.get()) < 0 || gathered.seat == nullptr) {
        return std::nullopt;
    }
    wl_seat_add_listener(gathered.seat, &kSeatListener, &gathered);
    // The capability is checked first because asking a seat that never had a keyboard for one is a
    // protocol error.
    if (wl_display_roundtrip(display.get()) < 0 ||
        (gathered.capabilities & WL_SEAT_CAPABILITY_KEYBOARD) == 0) {
        return std::nullopt;
    }
    wl_keyboard* keyboard = wl_seat_get_keyboard(gathered.seat);
    wl_keyboard_add_listener(keyboard, &kKeyboardListener, &gathered);
    const bool answered = wl_display_roundtrip(display.get()) >= 0 && gathered.keymapArrived;
    // The connection closes next, which ends these objects on both sides.
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboard));
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(gathered.seat));
    wl_registry_destroy(registry);
    if (!answered) {
        return std::nullopt;
    }
    return gathered.keymap;
}

}  // namespace

std::set<std::uint32_t> reachableKeysyms(xkb_keymap* keymap) {
    std::set<std::uint32_t> keysyms;
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
        // Keycodes in the range may have no symbols at all, and these have no layout to read.
        if (xkb_keymap_num_layouts_for_key(keymap, key) == 0) {
            continue;
        }
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, 0);
        // Both bounds count: a key with four levels gives levels 0, 1 and 2, a key with one level
        // gives only level 0.
        for (xkb_level_index_t level = 0; level < levels && level < kReachableLevels; ++level) {
            // xkbcommon points `syms` into the keymap's own memory, so it is not freed here, and
            // the values are copied into the set. A level without symbols gives a count of 0.
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, key, 0, level, &syms);
            for (int i = 0; i < count; ++i) {
                keysyms.insert(syms[i]);
            }
        }
    }
    return keysyms;
}

// No value means the keymap could not be had or did not compile, while an empty set would mean a
// keymap that types nothing. The result holds plain numbers, so it outlives the keymap released on
// return.
std::optional<std::set<std::uint32_t>> compositorKeysyms(xkb_context* context) {
    std::optional<std::string> text = compositorKeymapText();
    if (!text) {
        return std::nullopt;
    }
    const std::unique_ptr<xkb_keymap, KeymapUnref> keymap(xkb_keymap_new_from_string(
        context, text->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return std::nullopt;
    }
    return reachableKeysyms(keymap.get());
}

}  // namespace pokelet::gnome
