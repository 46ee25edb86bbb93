// SPDX-License-Identifier: Apache-2.0
// One connection of the input backend to the compositor: the globals it
// binds and the seat's virtual pointer and keyboard. Private to
// pokelet/wlroots.
#pragma once

#include <memory>
#include <optional>

#include "pokelet/wlroots/virtual_keyboard.h"
#include "pokelet/wlroots/virtual_pointer.h"
#include "wayland/proxy.h"
#include "wayland/session.h"

namespace pokelet::wlroots {

struct InputConnection {
    // The compositor at WAYLAND_DISPLAY with both devices made and the
    // keyboard's US keymap received; nullptr when none answers, a global is
    // missing or the keymap cannot be handed over.
    static std::unique_ptr<InputConnection> open(xkb_context* context);

    InputConnection() = default;
    // The devices and globals go, and their last requests reach the
    // compositor before the connection closes.
    ~InputConnection();
    InputConnection(const InputConnection&) = delete;
    InputConnection& operator=(const InputConnection&) = delete;

    std::unique_ptr<::wayland::Session> session;
    ::wayland::Owned<wl_seat> seat;
    ::wayland::Owned<zwp_virtual_keyboard_manager_v1> keyboards;
    ::wayland::Owned<zwlr_virtual_pointer_manager_v1> pointers;
    std::optional<VirtualPointer> pointer;
    std::optional<VirtualKeyboard> keyboard;
};

}  // namespace pokelet::wlroots
