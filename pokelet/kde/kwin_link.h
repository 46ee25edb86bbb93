// SPDX-License-Identifier: Apache-2.0
// The input backend's one connection to KWin over its life: made at start,
// made anew when asked for after it broke, dropped once KWin hangs up.
// Private to pokelet/kde.
#pragma once

#include <memory>

#include "pokelet/kde/kwin_connection.h"

struct xkb_context;

namespace pokelet::kde {

class KwinLink {
  public:
    KwinLink();
    ~KwinLink();
    KwinLink(const KwinLink&) = delete;
    KwinLink& operator=(const KwinLink&) = delete;

    // Whether the connection is there and has not failed.
    bool connected() const { return connection_ && connection_->session->ok(); }
    // The same, connecting anew where it is not.
    bool ensure() { return connected() || connect(); }
    // The connection; only where connected() or ensure() said so.
    KwinConnection& operator*() const { return *connection_; }
    KwinConnection* operator->() const { return connection_.get(); }

    // Whether KWin went away (it restarted or stopped) since the connection
    // was made; the connection is dropped then. The socket is only polled,
    // never waited on. False when there is no connection.
    bool dropIfLost();

  private:
    bool connect();

    struct XkbContextUnref {
        void operator()(xkb_context* context) const;
    };
    std::unique_ptr<xkb_context, XkbContextUnref> xkb_;
    std::unique_ptr<KwinConnection> connection_;
};

}  // namespace pokelet::kde
