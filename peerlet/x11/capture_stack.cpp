// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/capture_stack.h"

#include <algorithm>
#include <map>

#include "peerlet/x11/descendants.h"
#include "peerlet/x11/kept_windows.h"
#include "peerlet/x11/nested.h"

namespace peerlet::x11 {

namespace {

// Turns the walked window tree and a hiding rule into a bottom-to-top stack of windows marked
// hidden or shown. stackForCapture() judges each top-level by its client, then looks inside the
// shown ones and has layouts read just for those that hold a hidden window. In the result a
// top-level's entry comes directly before those of the windows inside it, and `windows` and
// `topLevels` run in step; drawnInComposition() and sightingsOf() rely on both. Boxes end one past
// their last pixel.
Box outerOf(const TopLevel& t) {
    return {t.x, t.y, t.x + t.width + 2 * t.border, t.y + t.height + 2 * t.border};
}

// The area within the border, where nested windows are laid out. With x 10, border 2 and width 100
// it spans 12 to 112, while outerOf() gives 10 to 114.
Box insideOf(const TopLevel& t) {
    return {t.x + t.border, t.y + t.border, t.x + t.border + t.width, t.y + t.border + t.height};
}

// The shape's rectangles count from the outer corner, so t.x and t.y are added without the border.
// An empty shape gives a window without boxes.
StackedWindow topLevelWindow(const TopLevel& t, bool hidden) {
    StackedWindow s;
    s.hidden = hidden;
    for (const auto& r : t.shape) {
        s.shape.push_back({t.x + r.x, t.y + r.y, t.x + r.x + r.width, t.y + r.y + r.height});
    }
    return s;
}

// Boxes kept per top-level between captures; more merge into one that holds
// them all.
constexpr std::size_t kMaxSightingBoxes = 64;

// Merging can only enlarge what is covered, never lose a part of it: 64 boxes stay as they are, 65
// become their common bounding box.
void boundIfIntricate(std::vector<Box>& boxes) {
    if (boxes.size() <= kMaxSightingBoxes) {
        return;
    }
    Box all = boxes.front();
    for (const Box& b : boxes) {
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
               std::max(all.y1, b.y1)};
    }
    boxes = {all};
}

// How a shown top-level's inside is covered.
enum class Inside { nothingHidden, exact, whole };

}  // namespace

// The unjudged test comes first, so an exception does not save a window whose process is unjudged.
// A window without a known process is not hidden by this test.
bool hides(const HidingRule& rule, std::optional<std::int32_t> pid, std::uint32_t window) {
    if (!pid) {
        return false;
    }
    if (rule.unjudgedPids.contains(*pid)) {
        return true;
    }
    return rule.excludedPids.contains(*pid) && !rule.exceptedWindows.contains(window);
}

CaptureStack stackForCapture(const Connection& c, const ScreenWindows& screen,
                             const HidingRule& asked) {
    HidingRule rule = asked;
    rule.exceptedWindows = keptWindows(screen, asked.exceptedWindows);
    const std::vector<TopLevel>& tops = screen.tops;
    // Windows that draw nothing hide nothing: input-only ones, and the
    // server's own (a compositing manager's overlay, which shows the very
    // windows beneath it).
    std::vector<bool> drawn(tops.size());
    std::vector<bool> hidden(tops.size());
    std::vector<std::size_t> walked;  // shown top-levels, whose inside matters
    for (std::size_t i = 0; i < tops.size(); ++i) {
        const TopLevel& t = tops[i];
        // A client's window id has bits outside the resource mask, the server's own ids have none.
        // With mask 0x1fffff, 0x400003 leaves 0x400000, but 0x2b leaves 0.
        bool serverOwned = (t.frame & ~c.resourceMask()) == 0;
        drawn[i] = t.viewable && !t.inputOnly && !serverOwned;
        // A frame goes with the client inside it: decorations show what
        // the client is (its title, its icon).
        hidden[i] = drawn[i] && hides(rule, t.clientPid, t.client);
        if (drawn[i] && !hidden[i]) {
            walked.push_back(i);
        }
    }

    std::vector<Inside> inside(tops.size(), Inside::nothingHidden);
    std::vector<const Subtree*> toLayOut;
    std::vector<std::size_t> laidOut;
    for (std::size_t k = 0; k < walked.size(); ++k) {
        std::size_t i = walked[k];
        const Subtree& s = screen.inside[i];
        bool any = false;
        for (const auto& d : s.windows) {
            any = any || hides(rule, d.pid, d.window);
        }
        const TopLevel& t = tops[i];
        // Without the test that windowManagerPid is set, two unknown processes would compare equal
        // and the frame would pass for the window manager's.
        bool unmanagedFrame =
            t.client == t.frame && rule.windowManagerPid && s.topLevelPid == rule.windowManagerPid;
        // An incomplete walk may have missed a hidden window, so it counts even when `any` is
        // false.
        if (!s.complete || (any && unmanagedFrame)) {
            inside[i] = Inside::whole;
        } else if (any) {
            inside[i] = Inside::exact;
            toLayOut.push_back(&s);
            laidOut.push_back(i);
        }
    }
    // One call for all the subtrees. Its results follow the order of toLayOut, so `k` also finds
    // the top-level in laidOut.
    std::vector<std::optional<std::vector<NestedWindow>>> layouts = readLayouts(c, toLayOut);
    std::map<std::size_t, std::vector<NestedWindow>> layoutOf;
    for (std::size_t k = 0; k < laidOut.size(); ++k) {
        std::size_t i = laidOut[k];
        // Without a layout, where the hidden window shows is unknown, so the whole top-level is
        // covered.
        if (!layouts[k]) {
            inside[i] = Inside::whole;
            continue;
        }
        std::vector<NestedWindow>& layout = *layouts[k];
        for (std::size_t w = 0; w < layout.size(); ++w) {
            const Descendant& d = toLayOut[k]->windows[w];
            layout[w].hidden = hides(rule, d.pid, d.window);
        }
        layoutOf[i] = std::move(layout);
    }

    CaptureStack stack;
    stack.windows.reserve(tops.size());
    for (std::size_t i = 0; i < tops.size(); ++i) {
        if (!drawn[i]) {
            continue;
        }
        // The top-level goes in before its nested windows, since the stack runs from the bottom
        // up.
        stack.windows.push_back(topLevelWindow(tops[i], hidden[i] || inside[i] == Inside::whole));
        stack.topLevels.push_back(i);
        if (auto it = layoutOf.find(i); it != layoutOf.end()) {
            for (auto& w : stackNested(insideOf(tops[i]), it->second)) {
                stack.windows.push_back(std::move(w));
                stack.topLevels.push_back(i);
            }
        }
    }
    return stack;
}

// The top-level's own entry decides for the whole group. If entries belong to top-levels 0, 2, 2,
// 3 and the second is hidden, those of 0 and 3 remain. Hidden windows nested in a shown top-level
// stay in, still marked hidden.
CaptureStack drawnInComposition(const CaptureStack& stack) {
    CaptureStack drawn;
    bool skipping = false;
    for (std::size_t w = 0; w < stack.windows.size(); ++w) {
        bool topLevel = w == 0 || stack.topLevels[w] != stack.topLevels[w - 1];
        if (topLevel) {
            skipping = stack.windows[w].hidden;
        }
        if (!skipping) {
            drawn.windows.push_back(stack.windows[w]);
            drawn.topLevels.push_back(stack.topLevels[w]);
        }
    }
    return drawn;
}

// Gathers per top-level the full shapes of its hidden windows (`extent`) and the parts of them
// that show (`visible`). A fully obscured hidden window thus still gives a sighting, with
// `visible` empty. Each part's `window` must be an index into this same stack.
std::vector<HiddenSighting> sightingsOf(const std::vector<TopLevel>& tops,
                                        const CaptureStack& stack,
                                        const std::vector<HiddenPart>& parts) {
    std::map<std::size_t, HiddenSighting> byTop;
    auto sighting = [&](std::size_t top) -> HiddenSighting& {
        auto [it, fresh] = byTop.try_emplace(top);
        if (fresh) {
            it->second.topLevel = tops[top].frame;
            it->second.outer = outerOf(tops[top]);
        }
        return it->second;
    };
    for (std::size_t w = 0; w < stack.windows.size(); ++w) {
        if (stack.windows[w].hidden) {
            HiddenSighting& s = sighting(stack.topLevels[w]);
            s.extent.insert(s.extent.end(), stack.windows[w].shape.begin(),
                            stack.windows[w].shape.end());
        }
    }
    for (const HiddenPart& p : parts) {
        sighting(stack.topLevels[p.window]).visible.push_back(p.box);
    }
    std::vector<HiddenSighting> out;
    out.reserve(byTop.size());
    for (auto& [top, s] : byTop) {
        boundIfIntricate(s.extent);
        boundIfIntricate(s.visible);
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace peerlet::x11
