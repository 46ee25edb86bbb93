// SPDX-License-Identifier: Apache-2.0
// A Wayland test client: one xdg-shell window painted a solid colour, and a
// witness of the input it receives. Settings come from the environment:
// CLIENT_APP_ID (the window's app id) and CLIENT_COLOUR (RRGGBB hex). Lines
// on standard output: "ready W H" after each buffer is committed, "enter",
// "motion X Y", "button CODE pressed|released", "axis AXIS VALUE",
// "discrete AXIS STEPS", "key KEYCODE pressed|released TEXT".
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wayland/protocols/xdg-shell-client.h"

namespace {

// State shared by the listeners, which get it as their `data` pointer. Globals are filled in
// during the first roundtrip, the pointer and keyboard as the seat reports them, and the keymap
// and state once a keymap arrives.
struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    std::uint32_t colour = 0;
    // Size from the last toplevel configure, held until the surface configure that completes it.
    // Zero means the client chooses.
    int pendingWidth = 0, pendingHeight = 0;
    xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    bool closed = false;
};

// Flushed line by line, because a pipe would otherwise be fully buffered and the reader would wait
// for events already seen.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Attaches a fresh shared-memory buffer of the given size, so it must run only after a configure
// has been acknowledged. A size of 0 by 0 becomes 200 by 150: a stride of 800 bytes and 120000
// bytes in all.
void paint(Client& c, int width, int height) {
    if (width <= 0)
        width = 200;
    if (height <= 0)
        height = 150;
    int stride = width * 4;
    std::size_t size = static_cast<std::size_t>(stride) * height;
    int fd = memfd_create("colour", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        std::exit(1);
    }
    auto* pixels =
        static_cast<std::uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    for (std::size_t i = 0; i < size / 4; ++i) {
        // XRGB8888 ignores the top byte; the low 24 bits are RRGGBB.
        pixels[i] = 0xff000000u | c.colour;
    }
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<std::int32_t>(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, so the pool can go at once. The descriptor can
    // too, since libwayland duplicates it when the request is queued.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(c.surface, buffer, 0, 0);
    // Without damage the compositor need not redraw the area from the new buffer.
    wl_surface_damage(c.surface, 0, 0, width, height);
    wl_surface_commit(c.surface);
    say("ready " + std::to_string(width) + " " + std::to_string(height));
}

// A client that leaves pings unanswered may be treated as hung.
void ping(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
constexpr xdg_wm_base_listener kWmBase{ping};

// Ends a configure sequence: toplevelConfigure has already stored the size. The acknowledgement
// must come before the commit in paint() for that commit to count as the answer to this serial.
void surfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto& c = *static_cast<Client*>(data);
    xdg_surface_ack_configure(surface, serial);
    paint(c, c.pendingWidth, c.pendingHeight);
}
constexpr xdg_surface_listener kSurface{surfaceConfigure};

void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                       wl_array*) {
    auto& c = *static_cast<Client*>(data);
    c.pendingWidth = width;
    c.pendingHeight = height;
}
void toplevelClose(void* data, xdg_toplevel*) {
    static_cast<Client*>(data)->closed = true;
}
// The base is bound at version 1, which does not send these two events; the stubs fill the
// listener's remaining slots.
void toplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
constexpr xdg_toplevel_listener kToplevel{toplevelConfigure, toplevelClose, toplevelBounds,
                                          toplevelCapabilities};

void pointerEnter(void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    say("enter " + std::to_string(wl_fixed_to_int(x)) + " " + std::to_string(wl_fixed_to_int(y)));
}
void pointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {
    say("leave");
}
void pointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    say("motion " + std::to_string(wl_fixed_to_int(x)) + " " + std::to_string(wl_fixed_to_int(y)));
}
void pointerButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                   std::uint32_t state) {
    say("button " + std::to_string(button) +
        (state == WL_POINTER_BUTTON_STATE_PRESSED ? " pressed" : " released"));
}
// The value loses its fraction as positions do: a scroll of 15.0 arrives as 3840 and prints 15,
// while one below 1 prints 0.
void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
    say("axis " + std::to_string(axis) + " " + std::to_string(wl_fixed_to_int(value)));
}
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
// Whole wheel steps, sent besides the axis event. Binding the seat at version 5 is what makes this
// event available.
void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t axis, std::int32_t steps) {
    say("discrete " + std::to_string(axis) + " " + std::to_string(steps));
}
void pointerAxis120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
// The entries follow the protocol's event order, since libwayland calls them by position. Event
// handlers with nothing to report still need a function, because a null slot aborts the client
// when its event comes.
constexpr wl_pointer_listener kPointer{
    pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
    pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, pointerAxis120};

// The descriptor belongs to this client from here on, so it is closed on every path, even for a
// format that is not used.
void keymapEvent(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    auto& c = *static_cast<Client*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            xkb_keymap* keymap =
                xkb_keymap_new_from_string(c.xkb, static_cast<const char*>(text),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
            // The old keymap and state are dropped only once the new text has compiled, so a bad
            // keymap leaves the previous one working. The new state starts with no modifiers until
            // the next modifiers event.
            if (keymap != nullptr) {
                xkb_state_unref(c.state);
                xkb_keymap_unref(c.keymap);
                c.keymap = keymap;
                c.state = xkb_state_new(keymap);
            }
        }
    }
    close(fd);
}
void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
    say("focus");
}
void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
// Prints the code as it came from the compositor, with the text it produces under the current
// modifiers. Keys without text, such as Shift, leave the line ending in a space.
void keyEvent(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
              std::uint32_t state) {
    auto& c = *static_cast<Client*>(data);
    std::string text;
    if (c.state != nullptr) {
        char buffer[64] = {};
        // XKB keycodes are the evdev codes plus 8: key 30 is looked up as 38, which is "a" on a US
        // layout. The result is cut to fit and ends in a zero byte.
        xkb_state_key_get_utf8(c.state, key + 8, buffer, sizeof buffer);
        text = buffer;
    }
    say("key " + std::to_string(key) +
        (state == WL_KEYBOARD_KEY_STATE_PRESSED ? " pressed " : " released ") + text);
}
// The compositor works out the modifiers, so key events do not update the state themselves.
// `group` goes in as the locked layout; the depressed and latched layouts stay 0.
void modifiersEvent(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                    std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    auto& c = *static_cast<Client*>(data);
    if (c.state != nullptr) {
        xkb_state_update_mask(c.state, depressed, latched, locked, 0, 0, group);
    }
}
void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
constexpr wl_keyboard_listener kKeyboard{keymapEvent, keyboardEnter,  keyboardLeave,
                                         keyEvent,    modifiersEvent, repeatInfo};

// Devices come and go with each helper's virtual pointer and keyboard: the
// seat's objects are made again each time a capability returns.
void seatCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto& c = *static_cast<Client*>(data);
    const bool hasPointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
    const bool hasKeyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    // The null checks make a repeated event harmless: going from capabilities 3 to 1 releases the
    // keyboard and leaves the existing pointer alone.
    if (hasPointer && c.pointer == nullptr) {
        c.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(c.pointer, &kPointer, data);
    } else if (!hasPointer && c.pointer != nullptr) {
        // The release request needs seat version 3 or later, which the bind at version 5 meets.
        wl_pointer_release(c.pointer);
        c.pointer = nullptr;
    }
    if (hasKeyboard && c.keyboard == nullptr) {
        c.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(c.keyboard, &kKeyboard, data);
    } else if (!hasKeyboard && c.keyboard != nullptr) {
        wl_keyboard_release(c.keyboard);
        c.keyboard = nullptr;
    }
}
void seatName(void*, wl_seat*, const char*) {}
constexpr wl_seat_listener kSeat{seatCapabilities, seatName};

// Runs once for each global the compositor announces. Handlers use requests and events up to the
// version bound here, so raising one means checking the listener's entries as well.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
    auto& c = *static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        c.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        c.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c.wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(c.wmBase, &kWmBase, &c);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && c.seat == nullptr) {
        c.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
        wl_seat_add_listener(c.seat, &kSeat, &c);
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistry{global, globalRemove};

}  // namespace

int main() {
    Client c;
    const char* appId = std::getenv("CLIENT_APP_ID");
    const char* colour = std::getenv("CLIENT_COLOUR");
    // Hex without a prefix: "00ff00" gives 65280, pure green. Unset means red.
    c.colour = static_cast<std::uint32_t>(std::strtoul(colour ? colour : "ff0000", nullptr, 16));
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &c);
    // The compositor announces its globals before it answers the roundtrip, so after this a
    // missing one is truly not offered. A seat is optional: without it the window still appears.
    wl_display_roundtrip(display);
    if (c.compositor == nullptr || c.shm == nullptr || c.wmBase == nullptr) {
        return 1;
    }
    c.surface = wl_compositor_create_surface(c.compositor);
    c.xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase, c.surface);
    xdg_surface_add_listener(c.xdgSurface, &kSurface, &c);
    c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
    xdg_toplevel_add_listener(c.toplevel, &kToplevel, &c);
    xdg_toplevel_set_app_id(c.toplevel, appId ? appId : "colour");
    xdg_toplevel_set_title(c.toplevel, appId ? appId : "colour");
    // This commit carries no buffer on purpose. It asks for the first configure, and attaching a
    // buffer before that is a protocol error.
    wl_surface_commit(c.surface);
    // Serves until the compositor goes or the test closes standard input.
    while (!c.closed) {
        // Events may already sit in the queue, for instance from the roundtrip, and poll sees only
        // the socket. Without this they would wait for new traffic.
        wl_display_dispatch_pending(display);
        // Sends what the handlers queued, such as acknowledgements and commits, before poll
        // blocks; otherwise both sides could wait for each other.
        if (wl_display_flush(display) < 0) {
            break;
        }
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            char byte;
            // The bytes themselves are ignored; end of file or an error ends the client.
            if (read(STDIN_FILENO, &byte, 1) <= 0) {
                break;
            }
        }
        if (fds[0].revents != 0 && wl_display_dispatch(display) < 0) {
            break;
        }
    }
    return 0;
}
