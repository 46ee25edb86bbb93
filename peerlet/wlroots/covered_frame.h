// SPDX-License-Identifier: Apache-2.0
// One frame of an output with the windows that must not be seen painted
// black, tied to the layout it was drawn with. Private to peerlet/wlroots.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "peerlet/wlroots/capture_connection.h"
#include "peerlet/wlroots/output_capture.h"
#include "wayland/session.h"

namespace peerlet::wlroots {

// The windows to paint over: those of these processes but the excepted ones.
struct HiddenWindows {
    std::unordered_set<std::int32_t> processes;
    std::unordered_set<std::uint32_t> exceptedIds;
};

struct CoveredFrame {
    OutputFrame frame;
    // The layout changed while the frame was taken (even where it changed
    // back), or the frame does not match it: every pixel is black, and the
    // frame must not be shown.
    bool layoutChanged = false;
};

// sway cannot be held still while the frame is taken: its windows are read
// right before and right after it, and where a hidden window stood in either
// look is painted over. The looks and the frame must share one layout: the
// one `output` had at the connection's latest round trip, made by the
// caller right before. It holds when no output event came from then to a
// round trip after the second look, the frame has the size of the output's
// mode, and both looks give the output that rectangle and mode. A frame
// that the compositor fails while an output changes is the kept frame
// buffer painted black, with the layout changed. Throws PlatformError when
// the frame or the tree cannot be had otherwise. The compositor draws the
// cursor into the frame where `withCursor`.
CoveredFrame coveredFrame(CaptureConnection& connection, const ::wayland::Output& output,
                          const HiddenWindows& hidden, bool withCursor);

}  // namespace peerlet::wlroots
