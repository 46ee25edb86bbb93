// SPDX-License-Identifier: Apache-2.0
// The live connections of the capture backend: the compositor over Wayland,
// KWin over the session bus, made anew where one broke, and KWin's name on
// the bus believed only when it is the compositor itself. Private to
// peerlet/kde.
#pragma once

#include <memory>
#include <string>

#include "peerlet/kde/session_bus.h"
#include "peerlet/kde/window_reader.h"
#include "wayland/session.h"

namespace peerlet::kde {

struct Connections {
    std::unique_ptr<::wayland::Session> wayland;
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<WindowReader> reader;
};

class KwinLink {
  public:
    // The live connections, made anew where one broke; nullptr when the
    // compositor or the bus cannot be reached.
    Connections* connect();
    // The same; throws PlatformError where KWin cannot be reached.
    Connections& connectOrThrow();

  private:
    Connections connections_;
};

// KWin's connection on the bus, once it is seen to be the compositor that
// `c`'s Wayland connection reaches. Throws PlatformError otherwise.
std::string kwinOrThrow(Connections& c);

}  // namespace peerlet::kde
