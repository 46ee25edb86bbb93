// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/xwayland.h"

#include <cstdlib>
#include <cstring>

#include "peerlet/x11/checked_connection.h"
#include "peerlet/x11/monitors.h"

namespace peerlet::x11 {

bool isXwayland(const Connection& c) {
    xcb_connection_t* conn = c.get();
    const char* name = "XWAYLAND";
    Reply<xcb_query_extension_reply_t> ext(xcb_query_extension_reply(
        conn, xcb_query_extension(conn, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    if (ext && ext->present != 0) {
        return true;
    }
    // Older Xwayland lacks the extension; a rootless one still names its
    // outputs after itself.
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return false;
    }
    try {
        for (const auto& m : readMonitors(c)) {
            if (m.name.starts_with("XWAYLAND")) {
                return true;
            }
        }
    } catch (const PlatformError&) {
    }
    return false;
}

}  // namespace peerlet::x11
