// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/privacy_state.h"

#include <xcb/damage.h>

#include <chrono>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "peerlet/x11/background_probe.h"
#include "peerlet/x11/screen_events.h"
#include "x11/client_pids.h"

namespace peerlet::x11 {

namespace {

// The session's connection, once the root's structure events are selected.
std::shared_ptr<Connection> followingScreenStructure(DisplaySession& display) {
    followScreenStructure(display.connection());
    return display.shared();
}

// The top-levels the stack draws with no hidden window in them.
std::unordered_set<std::uint32_t> shownWhole(const ScreenWindows& screen,
                                             const CaptureStack& stack) {
    std::unordered_set<std::uint32_t> shown;
    std::unordered_set<std::size_t> withHidden;
    for (std::size_t w = 0; w < stack.windows.size(); ++w) {
        if (stack.windows[w].hidden) {
            withHidden.insert(stack.topLevels[w]);
        }
    }
    for (std::size_t top : stack.topLevels) {
        if (!withHidden.contains(top)) {
            shown.insert(screen.tops[top].frame);
        }
    }
    return shown;
}

}  // namespace

PrivacyState::PrivacyState(DisplaySession& display, RecentCover& recent)
    : display_(display),
      recent_(recent),
      paints_(followingScreenStructure(display), std::chrono::steady_clock::now),
      root_(display.connection()) {
    for (std::uint8_t type : kStructureEvents) {
        display.addEventHandler(type, [this](const xcb_generic_event_t& e) {
            noteStructureEvent(recent_, display_.connection(), e);
        });
    }
    auto notePaint = [this](const xcb_generic_event_t& e) {
        if (auto drawing = paints_.note(e)) {
            recent_.drawn(drawing->window, drawing->box);
            layers_.drawn(drawing->window, drawing->inOuter);
        } else if (auto gone = pixmapGone(display_.connection(), e)) {
            layers_.gone(*gone);
        }
    };
    for (std::uint8_t type : PaintWatch::kCoreEvents) {
        display.addEventHandler(type, notePaint);
    }
    display.addEventHandler(&xcb_damage_id, XCB_DAMAGE_NOTIFY, notePaint);
    display.addQueueReadHandler([this] { paints_.watchNew(); });
}

RootBackground::Asked PrivacyState::askRoot() const {
    return root_.ask(display_.connection());
}

Cover PrivacyState::coverOf(std::shared_ptr<const ScreenWindows> walked, const HidingRule& rule,
                            const Box& area, const RootBackground::Asked& root) const {
    Cover cover;
    cover.stack = stackForCapture(display_.connection(), *walked, rule);
    cover.parts = hiddenParts(cover.stack.windows, area);
    cover.rootHidden = root_.hidden(display_.connection(), rule, root);
    if (cover.rootHidden) {
        // The root, beneath every window, shows where no window is drawn.
        std::vector<StackedWindow> overRoot{{{area}, true}};
        for (const StackedWindow& w : cover.stack.windows) {
            overRoot.push_back({w.shape, false});
        }
        cover.rootParts = hiddenArea(overRoot, area);
    }
    cover.walked = std::move(walked);
    return cover;
}

ComposedCover PrivacyState::composedCover(const Cover& cover, const Box& area) {
    ComposedCover composed{drawnInComposition(cover.stack), {}};
    for (const HiddenPart& p : hiddenParts(composed.drawn.windows, area)) {
        composed.covered.push_back(p.box);
    }
    return composed;
}

void PrivacyState::coverUnpainted(std::vector<Layer>& layers, const HidingRule& rule) {
    layers_.cover(layers);
    const Connection& c = display_.connection();
    UnpaintedWindows& windows = paints_.windows();
    std::vector<xcb_window_t> owners;
    for (const Layer& l : layers) {
        for (const Suspect& s : windows.suspects(l.frame)) {
            owners.insert(owners.end(), s.owners.begin(), s.owners.end());
        }
    }
    if (owners.empty()) {
        return;  // every window drew itself since its pixmap was made
    }
    ::x11::ClientPids pids = ::x11::ClientPidQuery(c, owners).collect();
    check(c);
    // A suspect whose top-level is gone, or one of whose makers the server
    // cannot name, may have been hidden. The server's own windows (a
    // compositor's overlay) show only what lies beneath them.
    auto mayBeHidden = [&](const Suspect& s) {
        if (s.gone) {
            return true;
        }
        for (std::uint32_t owner : s.owners) {
            if ((owner & ~c.resourceMask()) == 0) {
                continue;
            }
            auto pid = pids.of(owner);
            if (!pid || hides(rule, pid, owner)) {
                return true;
            }
        }
        return false;
    };
    auto partsToCover = [&](xcb_window_t frame) {
        std::vector<Box> parts;
        for (const Suspect& s : windows.suspects(frame)) {
            if (mayBeHidden(s)) {
                parts.insert(parts.end(), s.parts.begin(), s.parts.end());
            }
        }
        return parts;
    };
    for (Layer& l : layers) {
        std::vector<Box> parts = partsToCover(l.frame);
        if (!parts.empty() && windows.unsure(l.frame)) {
            // Its background, if it has one, was painted over the start
            // before Damage followed it.
            BackgroundTrial trial = tryBackground(c, l.frame, l.client, parts, l.shape);
            check(c);
            paints_.ownDrawing(trial.firstRequest, trial.lastRequest);
            std::vector<Box> painted;
            for (std::size_t k = 0; k < parts.size(); ++k) {
                if (trial.painted[k]) {
                    painted.push_back(parts[k]);
                }
            }
            windows.settle(l.frame, painted);
            parts = partsToCover(l.frame);
        }
        for (const Box& b : parts) {
            Box inside = intersection(b, {0, 0, l.width, l.height});
            if (!inside.empty()) {
                l.unpainted.push_back({static_cast<std::int16_t>(inside.x0),
                                       static_cast<std::int16_t>(inside.y0),
                                       static_cast<std::uint16_t>(inside.x1 - inside.x0),
                                       static_cast<std::uint16_t>(inside.y1 - inside.y0)});
            }
        }
    }
}

std::vector<Box> PrivacyState::coverOnScreen(const Cover& cover, const Box& area) {
    if (!recent_.empty()) {
        recent_.shownWhole(shownWhole(*cover.walked, cover.stack));
    }
    if (!recent_.empty() && !cover.rootHidden) {
        // Where the root shows, the server painted its background when it
        // was uncovered.
        std::vector<StackedWindow> overRoot{{{area}, true}};
        for (const StackedWindow& w : cover.stack.windows) {
            overRoot.push_back({w.shape, false});
        }
        recent_.rootShows(hiddenArea(overRoot, area));
    }
    std::vector<Box> hidden = recent_.boxes();
    recent_.seen(sightingsOf(cover.walked->tops, cover.stack, cover.parts));
    hidden.reserve(hidden.size() + cover.parts.size() + cover.rootParts.size());
    for (const HiddenPart& p : cover.parts) {
        hidden.push_back(p.box);
    }
    hidden.insert(hidden.end(), cover.rootParts.begin(), cover.rootParts.end());
    return hidden;
}

std::vector<Box> PrivacyState::coverOnComposed(const Cover& cover, std::vector<Box> covered) {
    recent_.seen(sightingsOf(cover.walked->tops, cover.stack, cover.parts));
    return covered;
}

}  // namespace peerlet::x11
