// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/capture_session.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "peerlet/x11/monitors.h"
#include "peerlet/x11/overlay_window.h"

namespace peerlet::x11 {

namespace {

// Where the hidden windows inside a top-level show within it (windows
// [first, end) of `drawn`, the top-level first), relative to its outer
// corner: painted black in its own layer, before anything above it is
// blended over it.
std::vector<xcb_rectangle_t> hiddenInside(const CaptureStack& drawn, std::size_t first,
                                          std::size_t end, const TopLevel& t) {
    std::vector<xcb_rectangle_t> boxes;
    const auto begin = drawn.windows.begin();
    if (std::none_of(begin + static_cast<std::ptrdiff_t>(first) + 1,
                     begin + static_cast<std::ptrdiff_t>(end),
                     [](const StackedWindow& w) { return w.hidden; })) {
        return boxes;
    }
    const std::vector<StackedWindow> inside(begin + static_cast<std::ptrdiff_t>(first),
                                            begin + static_cast<std::ptrdiff_t>(end));
    const Box outer{t.x, t.y, t.x + t.width + 2 * t.border, t.y + t.height + 2 * t.border};
    for (const HiddenPart& p : hiddenParts(inside, outer)) {
        boxes.push_back({static_cast<std::int16_t>(p.box.x0 - t.x),
                         static_cast<std::int16_t>(p.box.y0 - t.y),
                         static_cast<std::uint16_t>(p.box.x1 - p.box.x0),
                         static_cast<std::uint16_t>(p.box.y1 - p.box.y0)});
    }
    return boxes;
}

// The top-levels a composed image draws, bottom-most first.
std::vector<Layer> layersOf(const CaptureStack& drawn, const ScreenWindows& screen) {
    std::vector<Layer> layers;
    for (std::size_t w = 0; w < drawn.windows.size();) {
        std::size_t end = w + 1;
        while (end < drawn.windows.size() && drawn.topLevels[end] == drawn.topLevels[w]) {
            ++end;  // a window inside the top-level
        }
        const TopLevel& t = screen.tops[drawn.topLevels[w]];
        layers.push_back({t.frame, t.client, t.x, t.y, t.width + 2 * t.border,
                          t.height + 2 * t.border, t.shape, hiddenInside(drawn, w, end, t)});
        w = end;
    }
    return layers;
}

}  // namespace

std::unique_ptr<CaptureSession> CaptureSession::open(const XwaylandCheck& xwayland,
                                                     RecentCover& recent) {
    std::shared_ptr<Connection> connection = Connection::open();
    if (!connection) {
        return nullptr;
    }
    return std::make_unique<CaptureSession>(std::move(connection), xwayland, recent);
}

CaptureSession::CaptureSession(std::shared_ptr<Connection> connection,
                               const XwaylandCheck& xwayland, RecentCover& recent)
    : display_(std::move(connection)),
      frames_(display_.shared()),
      xwayland_(xwayland(display_.connection())),
      windows_(display_),
      privacy_(display_, recent),
      drawing_(display_.shared()) {}

CapturedFrame CaptureSession::screenshot(const HidingRule& rule, const Box& area,
                                         std::uint64_t number) {
    // What moved or went since the last capture, up to now.
    display_.processPendingEvents();
    // Forgotten until this screenshot is read whole: the drawing recorded
    // since is taken below.
    const std::optional<ReadFrame> previous = frames_.forgetRead();
    Grabbed grabbed = readWithServerGrabbed(rule, area, previous);
    // Asked after the server was let go: the look that checks the screenshot
    // sees the system as it is after it.
    windows_.askAhead();
    display_.processPendingEvents();
    return paintHiddenBlack(std::move(grabbed), area, number);
}

CaptureSession::Grabbed CaptureSession::readWithServerGrabbed(
    const HidingRule& rule, const Box& area, const std::optional<ReadFrame>& previous) {
    const Connection& c = display_.connection();
    ServerGrab grab(display_.connection());
    // Three questions, one round trip: the screen's size, whether a
    // compositing manager runs, and what was drawn since the latest capture
    // (of no use to a composed image, whose next successor reads the whole
    // screen).
    auto sizeAsked = askScreenSize(c);
    auto compositorAsked = frames_.askCompositor();
    auto drawnAsked = drawing_.ask();
    auto rootAsked = privacy_.askRoot();
    const ScreenSize screen = screenSize(c, std::move(sizeAsked));
    if (area.x0 < 0 || area.y0 < 0 || area.x1 > screen.width || area.y1 > screen.height) {
        throw PlatformError("the display lies outside the screen");
    }
    // Where a compositing manager draws the screen, the image is built from
    // the windows that may be seen instead of read from the screen.
    const bool composed = frames_.compositorRunning(std::move(compositorAsked));
    // Windows may have appeared, moved or gone since the inventory. The
    // screen size's answer came after the reports of every change made
    // before the grab: without one since the latest walk began, that walk is
    // what the server holds, and nothing can change it now. Otherwise the
    // tree is read again.
    std::shared_ptr<const ScreenWindows> walked = windows_.structureNow();
    // What appeared or changed its statement since the look is hidden, as
    // no one judged it.
    HidingRule grabbedRule = rule;
    if (rule.judged != nullptr) {
        grabbedRule.unjudgedPids = windows_.unjudged(*walked, *rule.judged);
    }
    Grabbed grabbed{
        privacy_.coverOf(std::move(walked), grabbedRule, area, rootAsked), {}, std::nullopt};
    if (composed) {
        grabbed.composedCover.emplace();
        try {
            grabbed.pixels.frame =
                composeVisible(grabbed.cover, grabbedRule, area, *grabbed.composedCover);
            return grabbed;
        } catch (const PlatformError&) {
            // A compositing manager that unredirected the screen for a
            // full-screen window leaves every window drawing straight to
            // it: the screen is then read as where none runs.
            if (!drawnStraight(*grabbed.cover.walked)) {
                throw;
            }
        }
        grabbed.composedCover.reset();
        grabbed.pixels = frames_.read(area, drawing_.take(std::move(drawnAsked)), previous);
    } else {
        // Only the rows drawn since the frame the grabber holds, and those
        // painted black on it, need reading again.
        grabbed.pixels = frames_.read(area, drawing_.take(std::move(drawnAsked)), previous);
    }
    return grabbed;
}

FramePixels CaptureSession::composeVisible(const Cover& cover, const HidingRule& rule,
                                           const Box& area, std::vector<Box>& covered) {
    ComposedCover drawn = PrivacyState::composedCover(cover, area);
    std::vector<Layer> layers = layersOf(drawn.drawn, *cover.walked);
    covered = std::move(drawn.covered);
    // Everything from before the grab has arrived with the walk's answers.
    display_.processPendingEvents();
    privacy_.coverUnpainted(layers, rule);
    return frames_.compose(area, layers, !cover.rootHidden);
}

bool CaptureSession::drawnStraight(const ScreenWindows& screen) {
    const Connection& c = display_.connection();
    std::vector<xcb_window_t> windows;
    for (const TopLevel& t : screen.tops) {
        if (!t.viewable || t.inputOnly) {
            continue;
        }
        if ((t.frame & ~c.resourceMask()) == 0) {
            // The server's own window shown: the compositor's overlay, which
            // holds what the compositor drew.
            return false;
        }
        windows.push_back(t.frame);
    }
    return frames_.noneRedirected(windows) && !overlayShown(c);
}

CapturedFrame CaptureSession::paintHiddenBlack(Grabbed grabbed, const Box& area,
                                               std::uint64_t number) {
    CapturedFrame shot{number, grabbed.pixels.frame, std::move(grabbed.pixels.changes), false};
    if (grabbed.composedCover) {
        paintBlack(shot.frame.data, shot.frame.stride, area,
                   privacy_.coverOnComposed(grabbed.cover, std::move(*grabbed.composedCover)));
        // Its successor reads the whole screen.
        return shot;
    }
    std::vector<Box> hidden = privacy_.coverOnScreen(grabbed.cover, area);
    paintBlack(shot.frame.data, shot.frame.stride, area, hidden);
    if (shot.changes) {
        // What is painted black now differs from what was there too.
        std::vector<Box> differ = hidden;
        for (const auto& r : shot.changes->rows) {
            differ.push_back({area.x0, area.y0 + r.first, area.x1, area.y0 + r.end});
        }
        shot.changes->rows = rowsCovered(differ, area);
    }
    frames_.keepRead({number, area, std::move(hidden)});
    // The next screenshot of this area comes with what was drawn since this
    // one, so the encoder need not keep this one's pixels.
    shot.nextChangesKnown = drawing_.live();
    return shot;
}

}  // namespace peerlet::x11
