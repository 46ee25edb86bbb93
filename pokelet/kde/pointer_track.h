// SPDX-License-Identifier: Apache-2.0
// Where the fake pointer was put: by the request under way, and by this
// process at all, as sent to KWin. Positions count from the first output's
// corner in the compositor's logical space. Private to pokelet/kde.
#pragma once

#include <optional>

#include "pokelet/kde/kwin_connection.h"
#include "pokelet/platform.h"

namespace pokelet::kde {

class PointerTrack {
  public:
    // The pointer moved to `p` through `c`, remembered where it went out.
    void moveTo(KwinConnection& c, Point p);
    // Where KWin's pointer is, whoever moved it; where KWin's script does
    // not answer, where this process last put it.
    std::optional<Point> now(KwinConnection& c) const;
    // Whether the request under way last moved the pointer to `p`.
    bool movedTo(Point p) const { return requestAt_ == p; }
    // A request ends: the next one moves the pointer before it clicks.
    void endRequest() { requestAt_.reset(); }
    // KWin went away with the pointer this process moved.
    void forget() { sent_.reset(); }

  private:
    std::optional<Point> requestAt_;  // where this request last moved the pointer
    std::optional<Point> sent_;       // where this process last moved it, as sent
};

}  // namespace pokelet::kde
