// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/kwin_link.h"

#include <sys/socket.h>

#include "peerlet/platform.h"

namespace peerlet::kde {

Connections* KwinLink::connect() {
    Connections& c = connections_;
    // A compositor that went away shows only when the connection is used.
    if (!c.wayland || !c.wayland->ok() || !c.wayland->roundtrip()) {
        c.wayland = ::wayland::Session::open();
    }
    if (!c.bus || !c.bus->connected()) {
        c.reader.reset();
        c.bus = SessionBus::open();
        if (c.bus) {
            c.reader = std::make_unique<WindowReader>(*c.bus);
        }
    }
    if (!c.wayland || !c.bus) {
        return nullptr;
    }
    return &c;
}

Connections& KwinLink::connectOrThrow() {
    Connections* c = connect();
    if (c == nullptr) {
        throw PlatformError("KWin cannot be reached");
    }
    return *c;
}

std::string kwinOrThrow(Connections& c) {
    const auto kwin = c.bus->ownerOf(kKwinService);
    if (!kwin) {
        throw PlatformError("KWin is not on the session bus");
    }
    // Anyone may own the name: its windows and pixels are believed only from
    // the compositor itself.
    ucred peer{};
    socklen_t length = sizeof peer;
    const auto busPid = c.bus->pidOf(*kwin);
    if (getsockopt(c.wayland->fd(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || !busPid ||
        peer.pid != *busPid) {
        throw PlatformError("org.kde.KWin is not the compositor");
    }
    return *kwin;
}

}  // namespace peerlet::kde
