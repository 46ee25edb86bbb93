// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/monitors.h"

#include <xcb/randr.h>

#include <optional>

#include "peerlet/platform.h"

namespace peerlet::x11 {

// Asks the X server for its monitors and the root window's size, and turns the replies into
// Monitor and ScreenSize values. Each question is split into a half that sends it and a half that
// waits for the reply; the read functions join the two, while a caller who keeps them apart can
// send other requests in between. When no monitor comes back, the root window's size supplies one
// that spans the screen.
ScreenSize readScreenSize(const Connection& c) {
    return screenSize(c, askScreenSize(c));
}

::x11::Asked<xcb_get_geometry_cookie_t> askScreenSize(const Connection& c) {
    check(c);
    return {c.get(), xcb_get_geometry(c.get(), c.root())};
}

ScreenSize screenSize(const Connection& c, ::x11::Asked<xcb_get_geometry_cookie_t> asked) {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c.get(), asked.take(), nullptr));
    if (!g) {
        check(c);
        throw PlatformError("cannot read the screen size");
    }
    return {g->width, g->height};
}

std::size_t mainMonitor(const std::vector<Monitor>& monitors) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].primary) {
            return i;
        }
    }
    return 0;
}

std::vector<Monitor> readMonitors(const Connection& c, AtomNames* names) {
    return monitorsFrom(c, askMonitors(c), names);
}

MonitorsAsked askMonitors(const Connection& c) {
    check(c);
    if (!c.has(Extension::RandrMonitors)) {
        // An empty question makes monitorsFrom skip the reply and fall back to the whole screen.
        return {};
    }
    // The 1 asks for active monitors only.
    return {c.get(), xcb_randr_get_monitors(c.get(), c.root(), 1)};
}

std::vector<Monitor> monitorsFrom(const Connection& c, MonitorsAsked monitorsAsked,
                                  AtomNames* names) {
    xcb_connection_t* conn = c.get();
    std::vector<Monitor> monitors;
    if (monitorsAsked) {
        Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(conn, monitorsAsked.take(), nullptr));
        if (reply) {
            std::vector<xcb_atom_t> atoms;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
                 xcb_randr_monitor_info_next(&it)) {
                Monitor m;
                m.x = it.data->x;
                m.y = it.data->y;
                m.width = it.data->width;
                m.height = it.data->height;
                m.primary = it.data->primary != 0;
                monitors.push_back(m);
                atoms.push_back(it.data->name);
            }
            // Asked for all at once, collected in the order asked.
            std::vector<std::optional<xcb_get_atom_name_cookie_t>> asked(atoms.size());
            // With three monitors and one name cached, two requests go out here and a single round
            // trip serves both.
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                if (names == nullptr || !names->contains(atoms[i])) {
                    asked[i] = xcb_get_atom_name(conn, atoms[i]);
                }
            }
            for (std::size_t i = 0; i < monitors.size(); ++i) {
                // No cookie means that names is not null and held the atom; entries are only added
                // in between, so at() finds it.
                if (!asked[i]) {
                    monitors[i].name = names->at(atoms[i]);
                } else {
                    Reply<xcb_get_atom_name_reply_t> name(
                        xcb_get_atom_name_reply(conn, *asked[i], nullptr));
                    // A failed reply leaves the name empty and the atom uncached, so a later call
                    // asks again.
                    if (name) {
                        monitors[i].name.assign(
                            xcb_get_atom_name_name(name.get()),
                            static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
                        if (names != nullptr) {
                            names->emplace(atoms[i], monitors[i].name);
                        }
                    }
                }
                monitors[i].displayId = displayIdForName(monitors[i].name);
            }
        }
    }
    if (monitors.empty()) {
        ScreenSize size = readScreenSize(c);
        Monitor whole;
        whole.name = kWholeScreenName;
        whole.displayId = displayIdForName(whole.name);
        whole.width = size.width;
        whole.height = size.height;
        whole.primary = true;
        monitors.push_back(whole);
    }
    // Missing replies were passed over above; this keeps a list cut short by a broken connection
    // from being returned.
    check(c);
    return monitors;
}

}  // namespace peerlet::x11
