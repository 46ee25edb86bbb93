// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/kwin_link.h"

#include <poll.h>
#include <xkbcommon/xkbcommon.h>

namespace pokelet::kde {

// Keeps one KwinConnection and replaces it on demand, while the xkb context made in the
// constructor serves every connection in turn.
void KwinLink::XkbContextUnref::operator()(xkb_context* context) const {
    xkb_context_unref(context);
}

KwinLink::KwinLink() : xkb_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    connect();
}

KwinLink::~KwinLink() = default;

bool KwinLink::connect() {
    // The old connection is closed first, so its destructor lets go of held input before a new one
    // opens.
    connection_.reset();
    connection_ = KwinConnection::open(xkb_.get());
    return connection_ != nullptr;
}

bool KwinLink::dropIfLost() {
    if (!connection_) {
        return false;
    }
    // A zero timeout makes this a pure check. POLLHUP and POLLERR are reported unasked, but
    // POLLRDHUP must be requested.
    pollfd p{connection_->session->fd(), POLLRDHUP, 0};
    const bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
    // Either sign is enough: the socket can hang up before the session notices, and the session
    // can fail while the socket looks open.
    if (!hungUp && connected()) {
        return false;
    }
    connection_.reset();
    return true;
}

}  // namespace pokelet::kde
