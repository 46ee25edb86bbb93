// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/session_probes.h"

#include <signal.h>
#include <xcb/dpms.h>
#include <xcb/screensaver.h>

#include <cerrno>

#include "linux/logind_lock.h"
#include "x11/client_pids.h"
#include "x11/reply.h"
#include "x11/top_levels.h"

namespace pokelet::x11 {

using ::x11::Extension;
using ::x11::Reply;

namespace {

// Answers questions about the session, mostly by waiting for replies from the X server, and gives
// a fixed or empty answer when the connection or an extension is missing. SecureInputProbe alone
// keeps state between calls: its window for as long as the connection stays the same, and its
// answer until forget(). dpmsInfo serves both the sleep check and the waking, and
// isRunningApplication turns to claimedByNetWmPid last.
bool live(const Connection* c) {
    return c != nullptr && c->ok();
}

std::optional<xcb_dpms_info_reply_t> dpmsInfo(const Connection* c) {
    if (!live(c) || !c->has(Extension::Dpms)) {
        return std::nullopt;
    }
    xcb_connection_t* conn = c->get();
    // Having the extension does not mean that the display can do DPMS, so the capability is asked
    // for separately; without it the result is empty, as if the extension were absent.
    Reply<xcb_dpms_capable_reply_t> capable(
        xcb_dpms_capable_reply(conn, xcb_dpms_capable(conn), nullptr));
    if (!capable || capable->capable == 0) {
        return std::nullopt;
    }
    Reply<xcb_dpms_info_reply_t> info(xcb_dpms_info_reply(conn, xcb_dpms_info(conn), nullptr));
    if (!info) {
        return std::nullopt;
    }
    return *info;
}

// Through the _NET_WM_PID property that clients set on their windows.
bool claimedByNetWmPid(const Connection& c, std::int32_t pid,
                       const std::vector<xcb_window_t>& windows) {
    if (c.atoms().netWmPid == XCB_ATOM_NONE) {
        return false;
    }
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (auto w : windows) {
        cookies.push_back(
            xcb_get_property(c.get(), 0, w, c.atoms().netWmPid, XCB_ATOM_CARDINAL, 0, 1));
    }
    bool found = false;
    for (auto cookie : cookies) {
        Reply<xcb_get_property_reply_t> prop(xcb_get_property_reply(c.get(), cookie, nullptr));
        auto value = ::x11::cardinalValue(prop.get());
        found = found || (value && static_cast<std::int32_t>(*value) == pid);
    }
    return found;
}

}  // namespace

bool SecureInputProbe::keyboardGrabbedByAnotherClient(const Connection& c) {
    if (answer_ && connection_ == &c) {
        return *answer_;
    }
    xcb_connection_t* conn = c.get();
    // A window id is valid only on the connection that made it, so another connection gets a new
    // window. It is never mapped, which is why a free keyboard is refused as not viewable.
    if (connection_ != &c || window_ == XCB_WINDOW_NONE) {
        connection_ = &c;
        window_ = xcb_generate_id(conn);
        xcb_create_window(conn, 0, window_, c.root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    Reply<xcb_grab_keyboard_reply_t> reply(
        xcb_grab_keyboard_reply(conn,
                                xcb_grab_keyboard(conn, 0, window_, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr));
    // A failed request says nothing about a grab, so this false is not kept and the next call asks
    // again.
    if (!reply) {
        return false;
    }
    if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
        // A server that grants the grab all the same: released before the
        // answer, so that no client finds the keyboard grabbed by the probe.
        xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
        c.sync();
    }
    // Frozen also means that another client has an active grab. Not viewable, the usual refusal,
    // gives false.
    answer_ =
        reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED || reply->status == XCB_GRAB_STATUS_FROZEN;
    return *answer_;
}

bool isRunningApplication(const Connection* c, std::int32_t pid) {
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM) || !live(c)) {
        return false;
    }
    auto tops = ::x11::topLevelWindows(*c);
    if (!tops || tops->empty()) {
        return false;
    }
    std::vector<xcb_window_t> windows;
    windows.reserve(tops->size() * 2);
    for (const auto& t : *tops) {
        windows.push_back(t.frame);
        if (t.client != t.frame) {
            windows.push_back(t.client);
        }
    }
    ::x11::ClientPids pids = ::x11::ClientPidQuery(*c, windows).collect();
    // The server's word counts over the window's claim: _NET_WM_PID is read
    // only for windows whose client the server cannot name.
    std::vector<xcb_window_t> unnamed;
    for (auto w : windows) {
        auto owner = pids.of(w);
        if (owner == pid) {
            return true;
        }
        if (!owner) {
            unnamed.push_back(w);
        }
    }
    return !unnamed.empty() && claimedByNetWmPid(*c, pid, unnamed);
}

bool isDisplayAsleep(const Connection* c) {
    auto dpms = dpmsInfo(c);
    // The power level counts only while DPMS is enabled (state not 0). Standby, suspend and off
    // are all taken as asleep.
    return dpms && dpms->state != 0 && dpms->power_level != XCB_DPMS_DPMS_MODE_ON;
}

bool wakeDisplays(const Connection& c) {
    xcb_connection_t* conn = c.get();
    // The server refuses to force a level while DPMS is disabled, so in that case only the screen
    // saver is reset.
    if (auto dpms = dpmsInfo(&c); dpms && dpms->state != 0) {
        Reply<xcb_generic_error_t> error(
            xcb_request_check(conn, xcb_dpms_force_level_checked(conn, XCB_DPMS_DPMS_MODE_ON)));
        if (error) {
            return false;
        }
    }
    Reply<xcb_generic_error_t> error(
        xcb_request_check(conn, xcb_force_screen_saver_checked(conn, XCB_SCREEN_SAVER_RESET)));
    // A null error can also mean that the connection broke before the check finished, hence the
    // second test.
    return !error && c.ok();
}

std::optional<bool> isScreenLocked(const Connection* c) {
    if (auto locked = linux::logindLockedHint()) {
        return locked;
    }
    if (!live(c) || !c->has(Extension::ScreenSaver)) {
        return std::nullopt;
    }
    Reply<xcb_screensaver_query_info_reply_t> info(xcb_screensaver_query_info_reply(
        c->get(), xcb_screensaver_query_info(c->get(), c->root()), nullptr));
    if (!info) {
        return std::nullopt;
    }
    return info->state == XCB_SCREENSAVER_STATE_ON;
}

}  // namespace pokelet::x11
