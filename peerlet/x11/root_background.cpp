// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/root_background.h"

#include <cstring>

#include "x11/client_pids.h"

namespace peerlet::x11 {

RootBackground::RootBackground(const Connection& c) {
    xcb_connection_t* conn = c.get();
    const char* names[] = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};
    std::array<xcb_intern_atom_cookie_t, 2> cookies{};
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        cookies[i] =
            xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    }
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(conn, cookies[i], nullptr));
        if (atom) {
            properties_[i] = atom->atom;
        }
    }
}

RootBackground::Asked RootBackground::ask(const Connection& c) const {
    Asked asked;
    for (xcb_atom_t property : properties_) {
        if (property != XCB_ATOM_NONE) {
            asked.properties.push_back(
                xcb_get_property(c.get(), 0, c.root(), property, XCB_ATOM_PIXMAP, 0, 1));
        }
    }
    return asked;
}

bool RootBackground::hidden(const Connection& c, const HidingRule& rule, const Asked& asked) const {
    xcb_connection_t* conn = c.get();
    std::vector<xcb_window_t> pixmaps;
    for (auto cookie : asked.properties) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, cookie, nullptr));
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
            std::uint32_t pixmap = 0;
            std::memcpy(&pixmap, xcb_get_property_value(reply.get()), sizeof pixmap);
            if (pixmap != XCB_NONE) {
                pixmaps.push_back(pixmap);
            }
        }
    }
    if (pixmaps.empty() || rule.excludedPids.empty()) {
        return false;
    }
    const ::x11::ClientPids pids = ::x11::ClientPidQuery(c, pixmaps).collect();
    check(c);
    for (xcb_window_t pixmap : pixmaps) {
        if (auto pid = pids.of(pixmap); pid && rule.excludedPids.contains(*pid)) {
            return true;
        }
    }
    return false;
}

}  // namespace peerlet::x11
