// SPDX-License-Identifier: Apache-2.0
#include "pokelet/wlroots/input_connection.h"

#include <array>
#include <string_view>

#include "pokelet/wlroots/wlroots_input_platform.h"

namespace pokelet::wlroots {

namespace {

constexpr std::array<std::string_view, 5> kRequired = {
    "wl_seat", "wl_output", "zxdg_output_manager_v1", "zwlr_virtual_pointer_manager_v1",
    "zwp_virtual_keyboard_manager_v1"};

}  // namespace

std::span<const std::string_view> requiredGlobals() {
    return kRequired;
}

std::unique_ptr<InputConnection> InputConnection::open(xkb_context* context) {
    auto c = std::make_unique<InputConnection>();
    c->session = ::wayland::Session::open();
    if (!c->session) {
        return nullptr;
    }
    c->seat = c->session->bind<wl_seat>(1);
    c->pointers = c->session->bind<zwlr_virtual_pointer_manager_v1>(1);
    c->keyboards = c->session->bind<zwp_virtual_keyboard_manager_v1>(1);
    if (!c->seat || !c->pointers || !c->keyboards) {
        return nullptr;
    }
    c->pointer.emplace(c->pointers.get(), c->seat.get());
    c->keyboard.emplace(*c->session, c->keyboards.get(), c->seat.get(), context);
    if (!c->keyboard->uploadKeymap({}) || !c->session->roundtrip()) {
        return nullptr;
    }
    return c;
}

InputConnection::~InputConnection() {
    keyboard.reset();
    pointer.reset();
    pointers.reset();
    keyboards.reset();
    seat.reset();
    if (session) {
        session->flush();
    }
}

}  // namespace pokelet::wlroots
