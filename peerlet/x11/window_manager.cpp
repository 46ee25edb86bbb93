// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/window_manager.h"

#include <string_view>

#include "x11/client_pids.h"

namespace peerlet::x11 {

WindowManagerQuestion::WindowManagerQuestion(const Connection& c, xcb_atom_t& checkAtom)
    : c_(c), checkAtom_(checkAtom) {
    if (checkAtom == XCB_ATOM_NONE) {
        const std::string_view name = "_NET_SUPPORTING_WM_CHECK";
        atom_ = {c.get(),
                 xcb_intern_atom(c.get(), 1, static_cast<std::uint16_t>(name.size()), name.data())};
    } else {
        check_ = askCheck();
    }
}

std::optional<xcb_window_t> WindowManagerQuestion::answer() {
    xcb_connection_t* conn = c_.get();
    if (atom_) {
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(conn, atom_.take(), nullptr));
        if (!atom || atom->atom == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        checkAtom_ = atom->atom;
        check_ = askCheck();
    }
    if (!check_) {
        return std::nullopt;
    }
    Reply<xcb_get_property_reply_t> check(xcb_get_property_reply(conn, check_.take(), nullptr));
    if (!check || check->type != XCB_ATOM_WINDOW || check->format != 32 ||
        xcb_get_property_value_length(check.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
}

::x11::Asked<xcb_get_property_cookie_t> WindowManagerQuestion::askCheck() const {
    return {c_.get(), xcb_get_property(c_.get(), 0, c_.root(), checkAtom_, XCB_ATOM_WINDOW, 0, 1)};
}

std::optional<std::int32_t> WindowManagerProcess::pid(const Connection& c,
                                                      WindowManagerQuestion& question,
                                                      FollowedWindows& followed) {
    const std::optional<xcb_window_t> checkWindow = question.answer();
    if (!checkWindow) {
        return std::nullopt;
    }
    if (known_ && known_->window == *checkWindow && known_->structure == followed.structure() &&
        known_->properties == followed.properties()) {
        return known_->pid;
    }
    // Reports of its destruction and of its properties are asked for first:
    // the answer below comes after the server took that request.
    followed.follow(c, *checkWindow, false);
    Known known{*checkWindow, followed.structure(), followed.properties(), {}};
    known.pid = ::x11::ClientPidQuery(c, {*checkWindow}).collect().of(*checkWindow);
    known_ = known;
    return known.pid;
}

}  // namespace peerlet::x11
