// SPDX-License-Identifier: Apache-2.0
#include "x11/queries.h"

namespace x11 {

// Sends one request per function and blocks for its reply at once, so each call costs a round
// trip. Errors are not kept: a refused request and a broken connection both give an empty result.
std::optional<KeyboardMapping> readKeyboardMapping(const Connection& c) {
    const xcb_setup_t& setup = c.setup();
    // Both ends count, hence the + 1: keycodes 8 to 255 make 248.
    Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        c.get(),
        xcb_get_keyboard_mapping(
            c.get(), setup.min_keycode,
            static_cast<std::uint8_t>(setup.max_keycode - setup.min_keycode + 1)),
        nullptr));
    if (!reply) {
        return std::nullopt;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    // The keysyms are copied because syms points into the reply, which is freed on return.
    return KeyboardMapping{setup.min_keycode, reply->keysyms_per_keycode,
                           std::vector<xcb_keysym_t>(syms, syms + count)};
}

Reply<xcb_query_pointer_reply_t> queryPointer(const Connection& c) {
    return Reply<xcb_query_pointer_reply_t>(
        xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), c.root()), nullptr));
}

xcb_atom_t internAtom(const Connection& c, std::string_view name) {
    // With only_if_exists 0 the server creates a missing atom, so an unknown name still gets one.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c.get(), xcb_intern_atom(c.get(), 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace x11
