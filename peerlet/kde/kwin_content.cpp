// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/kwin_content.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace peerlet::kde {

namespace {

// Turns one list of KWin windows into applications, windows and window-list entries, and turns the
// windows of excluded processes into the boxes of a frame that hide them. contentOfWindows groups
// windows by process and gives those without one a negative owner id, while hiddenBoxes maps
// logical rectangles to frame pixels in stacking order. Both number windows through windowNumber,
// so an id from the content can be used in exceptedIds. Nothing is kept between calls.
bool holds(const Rect& r, double x, double y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The process of the topmost window drawn under the pointer, which may show
// a tooltip there.
std::optional<std::int32_t> windowUnderPointer(const KwinWindows& list) {
    if (!list.cursor) {
        return std::nullopt;
    }
    const KwinWindow* top = nullptr;
    // A window without a place in the stack ranks above placed ones, and on a tie the later one in
    // the list wins, the same order hiddenBoxes sorts into.
    for (const auto& w : list.windows) {
        const bool under = w.shown && (holds(w.frame, list.cursor->x, list.cursor->y) ||
                                       holds(w.buffer, list.cursor->x, list.cursor->y));
        if (under &&
            (top == nullptr || w.stack.value_or(INT64_MAX) >= top->stack.value_or(INT64_MAX))) {
            top = &w;
        }
    }
    // When the top window has no process the answer is nothing, not the process of a window below
    // it.
    return top != nullptr ? top->pid : std::nullopt;
}

}  // namespace

KwinContent contentOfWindows(const KwinWindows& list, std::optional<std::int32_t> kwinPid) {
    KwinContent result;
    std::unordered_map<std::int32_t, std::size_t> appIndex;
    std::unordered_map<std::int32_t, std::set<std::string>> names;
    auto addApplication = [&](std::int32_t pid) {
        // The index is the size before the push, and a repeated pid inserts nothing: pids 7, 9, 7
        // give 7 index 0 and 9 index 1.
        if (appIndex.emplace(pid, result.applications.size()).second) {
            result.applications.push_back({pid, "", ""});
        }
    };
    // Processes and names are gathered first because the later pass copies whole application
    // records into the windows; in a single pass, early windows would get records with names
    // missing.
    for (const auto& w : list.windows) {
        if (w.pid) {
            addApplication(*w.pid);
            if (!w.name.empty()) {
                names[*w.pid].insert(w.name);
            }
        }
    }
    if (kwinPid) {
        // Lists KWin even when it owns no window; its names then stay empty.
        addApplication(*kwinPid);
    }
    for (auto& app : result.applications) {
        if (auto it = names.find(app.processID); it != names.end()) {
            app.windowNames.assign(it->second.begin(), it->second.end());
            // The set is sorted and free of duplicates, so titles "b", "a", "b" give the names a,
            // b and the application name a, whatever the stacking order.
            app.applicationName = app.windowNames.front();
        }
    }
    for (const auto& w : list.windows) {
        const std::uint32_t number = windowNumber(w.id);
        Window window{number, std::nullopt};
        nlohmann::json entry = {{kWindowNumber, number}};
        if (w.pid) {
            window.owningApplication = result.applications[appIndex.at(*w.pid)];
            entry[kWindowOwnerPID] = *w.pid;
        } else {
            // Window number 12 gets owner -12, so that inventory can make a separate record for
            // each such window. Widened before the minus, since negating an unsigned 12 would wrap
            // to 4294967284.
            entry[kWindowOwnerPID] = -static_cast<std::int64_t>(number);
        }
        if (!w.name.empty()) {
            entry[kWindowOwnerName] = w.name;
        }
        result.windows.push_back(std::move(window));
        result.windowList.push_back(std::move(entry));
    }
    if (list.activePid) {
        result.processesWithUnlistedWindows.push_back(*list.activePid);
    }
    if (auto under = windowUnderPointer(list)) {
        // May repeat the active process when its window is also under the pointer.
        result.processesWithUnlistedWindows.push_back(*under);
    }
    return result;
}

namespace {

// An empty rectangle adds nothing. Otherwise a zero-sized buffer at 0,0 would stretch a frame
// spanning 500 to 900 into one from 0 to 900.
Rect unite(const Rect& a, const Rect& b) {
    if (a.width <= 0 || a.height <= 0) {
        return b;
    }
    if (b.width <= 0 || b.height <= 0) {
        return a;
    }
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const double x1 = std::max(a.x + a.width, b.x + b.width);
    const double y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// A negative amount shrinks the rectangle; the caller makes sure that more than twice the amount
// is there.
Rect grown(const Rect& r, double by) {
    return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by};
}

}  // namespace

std::vector<Box> hiddenBoxes(const std::vector<KwinWindow>& windows, const Rect& outputRect,
                             double scaleX, double scaleY, int frameWidth, int frameHeight,
                             const std::unordered_set<std::int32_t>& excludedPids,
                             const std::unordered_set<std::uint32_t>& exceptedIds) {
    // A hidden window is covered outward (a pixel it touches is its own), a
    // window above it occludes inward (only pixels it fills).
    auto outward = [&](const Rect& r) {
        // At scale 1.5, a window from x 11 to 21 spans 16.5 to 31.5 pixels: outward gives 16 to
        // 32, inward 17 to 31.
        return Box{static_cast<std::int32_t>(std::floor((r.x - outputRect.x) * scaleX)),
                   static_cast<std::int32_t>(std::floor((r.y - outputRect.y) * scaleY)),
                   static_cast<std::int32_t>(std::ceil((r.x + r.width - outputRect.x) * scaleX)),
                   static_cast<std::int32_t>(std::ceil((r.y + r.height - outputRect.y) * scaleY))};
    };
    auto inward = [&](const Rect& r) {
        return Box{static_cast<std::int32_t>(std::ceil((r.x - outputRect.x) * scaleX)),
                   static_cast<std::int32_t>(std::ceil((r.y - outputRect.y) * scaleY)),
                   static_cast<std::int32_t>(std::floor((r.x + r.width - outputRect.x) * scaleX)),
                   static_cast<std::int32_t>(std::floor((r.y + r.height - outputRect.y) * scaleY))};
    };
    // Bottom first; a window KWin did not place in its order is on top.
    std::vector<const KwinWindow*> order;
    for (const auto& w : windows) {
        order.push_back(&w);
    }
    std::stable_sort(order.begin(), order.end(), [](const KwinWindow* a, const KwinWindow* b) {
        const auto key = [](const KwinWindow* w) { return w->stack.value_or(INT64_MAX); };
        return key(a) < key(b);
    });
    std::vector<StackedWindow> stack;
    for (const KwinWindow* w : order) {
        StackedWindow s;
        // An excepted window of an excluded process is not hidden and may occlude like any other.
        s.hidden =
            w->pid && excludedPids.contains(*w->pid) && !exceptedIds.contains(windowNumber(w->id));
        if (s.hidden) {
            // Covered whether or not it is shown or opaque, unlike an occluder, which must be
            // both.
            s.shape.push_back(outward(grown(unite(w->frame, w->buffer), kShadowMargin)));
        } else if (w->shown && w->opacity >= 1 && w->frame.width > 2 * kOccluderInset &&
                   w->frame.height > 2 * kOccluderInset) {
            s.shape.push_back(inward(grown(w->frame, -kOccluderInset)));
        }
        // Rounding inward can leave a thin occluder with no pixel: 10.2 to 10.8 becomes 11 to 10.
        // Such shapes cover nothing and are dropped.
        if (!s.shape.empty() && !s.shape.front().empty()) {
            stack.push_back(std::move(s));
        }
    }
    std::vector<Box> boxes = hiddenArea(stack, Box{0, 0, frameWidth, frameHeight});
    // Top to bottom, then left to right, so that equal sets of boxes compare equal as lists.
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
        return std::tie(a.y0, a.x0, a.y1, a.x1) < std::tie(b.y0, b.x0, b.y1, b.x1);
    });
    return boxes;
}

}  // namespace peerlet::kde
