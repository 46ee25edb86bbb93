// SPDX-License-Identifier: Apache-2.0
// Everything the capture backend keeps for one connection to the display:
// the session with its event handlers, the frame sources, the window model,
// the privacy state and the record of what was drawn between captures. Made whole when the display
// is reached, dropped whole when its connection broke, so that nothing of an old connection lingers
// in a new one. A screenshot is taken through them, step by step. Private to peerlet/x11.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "peerlet/cover.h"
#include "peerlet/platform.h"
#include "peerlet/x11/capture_stack.h"
#include "peerlet/x11/display_session.h"
#include "peerlet/x11/frame_sources.h"
#include "peerlet/x11/privacy_state.h"
#include "peerlet/x11/recent_cover.h"
#include "peerlet/x11/screen_changes.h"
#include "peerlet/x11/window_model.h"
#include "peerlet/x11/xwayland.h"

namespace peerlet::x11 {

// A screenshot as it was read and covered, for the port's Image.
struct CapturedFrame {
    std::uint64_t number = 0;
    FramePixels frame;  // valid until the next screenshot of this session
    // Set when every row outside `changes->rows` is that row of screenshot
    // `changes->since`; the rows painted black differently are among them.
    std::optional<Image::Changes> changes;
    bool nextChangesKnown = false;
};

class CaptureSession {
  public:
    // A session on the display every X client of this session would use;
    // nullptr when it cannot be reached. `recent` outlives it.
    static std::unique_ptr<CaptureSession> open(const XwaylandCheck& xwayland, RecentCover& recent);
    CaptureSession(std::shared_ptr<Connection> connection, const XwaylandCheck& xwayland,
                   RecentCover& recent);

    bool ok() const { return display_.ok(); }
    // Whether the server is Xwayland.
    bool xwayland() const { return xwayland_; }
    DisplaySession& display() { return display_; }
    WindowModel& windows() { return windows_; }

    // Screenshot `number` of `area` (root coordinates), without what `rule`
    // hides. Throws PlatformError.
    CapturedFrame screenshot(const HidingRule& rule, const Box& area, std::uint64_t number);

  private:
    // What a capture reads while it holds the server: the windows as they
    // cover the area, and the pixels, read from the screen or composed
    // (then with what must still be covered on them).
    struct Grabbed {
        Cover cover;
        ReadPixels pixels;
        std::optional<std::vector<Box>> composedCover;
    };
    Grabbed readWithServerGrabbed(const HidingRule& rule, const Box& area,
                                  const std::optional<ReadFrame>& previous);
    // The image built from the windows that may be seen.
    FramePixels composeVisible(const Cover& cover, const HidingRule& rule, const Box& area,
                               std::vector<Box>& covered);
    // True when every window of `screen` that shows draws straight to the
    // screen: none is redirected, and no overlay of a compositor is shown.
    bool drawnStraight(const ScreenWindows& screen);
    // The pixels with what must not show painted black, and the frame kept
    // for the next capture's changes.
    CapturedFrame paintHiddenBlack(Grabbed grabbed, const Box& area, std::uint64_t number);

    DisplaySession display_;
    FrameSources frames_;
    bool xwayland_ = false;
    WindowModel windows_;
    PrivacyState privacy_;
    // Where the screen was drawn between captures: what the next read of it
    // reads again.
    ScreenChanges drawing_;
};

}  // namespace peerlet::x11
