// SPDX-License-Identifier: Apache-2.0
#include "pokelet/kde/pointer_track.h"

#include "pokelet/kde/kwin_cursor.h"

namespace pokelet::kde {

// Records positions only when the fake pointer reports a move as sent, and prefers KWin's own
// answer when asked for the current position.
void PointerTrack::moveTo(KwinConnection& c, Point p) {
    if (auto sent = c.pointer->moveTo(c.session->outputs(), p)) {
        requestAt_ = p;
        sent_ = sent;
    }
}

std::optional<Point> PointerTrack::now(KwinConnection& c) const {
    const auto outputs = c.session->outputs();
    if (auto global = kwinCursorPosition(); global && !outputs.empty()) {
        // Global coordinates become relative to the first output: with its corner at (1920, 0), a
        // global (2000, 50) gives (80, 50).
        return Point{global->x - outputs[0]->x, global->y - outputs[0]->y};
    }
    return sent_;
}

}  // namespace pokelet::kde
