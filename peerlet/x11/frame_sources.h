// SPDX-License-Identifier: Apache-2.0
// Where a capture's pixels come from, for one connection: the screen read
// into memory shared with the server (FrameGrabber), again only in the rows
// drawn since the frame the grabber holds, or the screen composed from the
// windows' own pixmaps where a compositing manager draws it
// (CompositedFrame). Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "peerlet/cover.h"
#include "peerlet/platform.h"
#include "peerlet/x11/composited_frame.h"
#include "peerlet/x11/frame_grabber.h"

namespace peerlet::x11 {

// The frame the grabber holds when it was read from the screen: which
// screenshot it is, of what area, and what was painted black on it.
struct ReadFrame {
    std::uint64_t number = 0;
    Box area;
    std::vector<Box> painted;
};

// Pixels read from the screen, and what they share with the frame before.
struct ReadPixels {
    FramePixels frame;
    std::optional<Image::Changes> changes;  // set when only changed rows were read
};

class FrameSources {
  public:
    // Asks the composer's atoms and extension versions, and maps the pages of
    // a frame of the whole screen, now rather than at the first capture.
    explicit FrameSources(const std::shared_ptr<Connection>& connection);

    // Whether a compositing manager runs: asked, then answered, so that the
    // question can share a round trip.
    ::x11::Asked<xcb_get_selection_owner_cookie_t> askCompositor() {
        return composer_.askCompositor();
    }
    bool compositorRunning(::x11::Asked<xcb_get_selection_owner_cookie_t> asked) {
        return composer_.compositorRunning(std::move(asked));
    }

    // `area` (root coordinates) as a compositing manager would show it. The
    // pixels stay valid until the next capture.
    FramePixels compose(const Box& area, const std::vector<Layer>& layers,
                        bool rootBackground = true) {
        return composer_.compose(area, layers, grabber_, rootBackground);
    }
    // True when none of `windows` is redirected by a compositing manager.
    bool noneRedirected(const std::vector<xcb_window_t>& windows) {
        return composer_.noneRedirected(windows);
    }
    // `area` read from the screen. Where it is the area of `previous` and
    // `drawn` tells what was drawn since (root coordinates), only those rows
    // and the rows painted black on `previous` are read again. The pixels
    // stay valid until the next capture.
    ReadPixels read(const Box& area, const std::optional<std::vector<Box>>& drawn,
                    const std::optional<ReadFrame>& previous);

    // The frame read last, forgotten until a screenshot is read whole.
    std::optional<ReadFrame> forgetRead() { return std::exchange(lastRead_, std::nullopt); }
    void keepRead(ReadFrame frame) { lastRead_ = std::move(frame); }

  private:
    FrameGrabber grabber_;
    CompositedFrame composer_;
    std::optional<ReadFrame> lastRead_;
};

}  // namespace peerlet::x11
