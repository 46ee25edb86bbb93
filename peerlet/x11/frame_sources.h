// SPDX-License-Identifier: Apache-2.0
// Where a capture's pixels come from, for one connection: the screen read
// into memory shared with the server (FrameGrabber), again only where it was
// drawn since the frame the grabber holds (ScreenChanges), or the screen
// composed from the windows' own pixmaps where a compositing manager draws
// it (CompositedFrame). Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "peerlet/cover.h"
#include "peerlet/platform.h"
#include "peerlet/x11/composited_frame.h"
#include "peerlet/x11/frame_grabber.h"
#include "peerlet/x11/monitors.h"
#include "peerlet/x11/screen_changes.h"

namespace peerlet::x11 {

// The frame the grabber holds when it was read from the screen: which
// screenshot it is, of what area, and what was painted black on it.
struct ReadFrame {
    std::uint64_t number = 0;
    Box area;
    std::vector<Box> painted;
};

// The questions a capture asks first, with the server grabbed, in one round
// trip: the screen's size, whether a compositing manager runs, and what was
// drawn since the latest capture.
struct ScreenQuestions {
    ::x11::Asked<xcb_get_geometry_cookie_t> size;
    ::x11::Asked<xcb_get_selection_owner_cookie_t> compositor;
    ::x11::Asked<xcb_xfixes_fetch_region_cookie_t> drawn;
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

    ScreenQuestions ask();
    ScreenSize screenSize(ScreenQuestions& asked) {
        return peerlet::x11::screenSize(*connection_, std::move(asked.size));
    }
    bool compositorRunning(ScreenQuestions& asked) {
        return composer_.compositorRunning(std::move(asked.compositor));
    }

    // `area` (root coordinates) as a compositing manager would show it. The
    // pixels stay valid until the next capture.
    FramePixels compose(const Box& area, const std::vector<Layer>& layers) {
        return composer_.compose(area, layers, grabber_);
    }
    // `area` read from the screen: where it is the area of `previous`, only
    // the rows drawn since, and those painted black on it, are read again.
    // The pixels stay valid until the next capture.
    ReadPixels read(const Box& area, ScreenQuestions& asked,
                    const std::optional<ReadFrame>& previous);

    // The frame read last, forgotten until a screenshot is read whole.
    std::optional<ReadFrame> forgetRead() { return std::exchange(lastRead_, std::nullopt); }
    void keepRead(ReadFrame frame) { lastRead_ = std::move(frame); }
    // Whether the next read will know what was drawn since this one.
    bool drawingFollowed() const { return changes_.live(); }

  private:
    std::shared_ptr<Connection> connection_;
    FrameGrabber grabber_;
    CompositedFrame composer_;
    ScreenChanges changes_;
    std::optional<ReadFrame> lastRead_;
};

}  // namespace peerlet::x11
