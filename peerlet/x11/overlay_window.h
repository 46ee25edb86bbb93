// SPDX-License-Identifier: Apache-2.0
// Whether a compositing manager's overlay window is shown. The overlay lies
// above every window and holds what the compositor drew there; the window
// tree does not list it, and asking for it makes it. So the server's own
// windows are counted first (X-Resource): beside the roots, only an overlay
// that some client holds can be among them, and asking for a held one and
// letting it go changes nothing. Meant to run with the server grabbed.
// Private to peerlet/x11.
#pragma once

#include "peerlet/x11/checked_connection.h"

namespace peerlet::x11 {

// True when an overlay is mapped, or when the server's windows cannot be
// told apart from one. Throws PlatformError when the connection broke.
bool overlayShown(const Connection& connection);

}  // namespace peerlet::x11
