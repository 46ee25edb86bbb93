// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/recent_cover.h"

#include <algorithm>

namespace peerlet::x11 {

namespace {

// Keeps screen boxes, each with an expiry time, and hands back those still in force. A capture
// replaces the sightings held per top-level, and the events that follow shift or drop them; on
// both paths the boxes last known to be visible go through remember() into recent_. Asking for the
// boxes first throws out what has expired, so nothing else has to clean up on a timer.
Box translated(const Box& b, std::int32_t dx, std::int32_t dy) {
    return {b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
}

}  // namespace

RecentCover::RecentCover(Clock clock) : clock_(std::move(clock)) {}

void RecentCover::remember(const std::vector<Box>& boxes) {
    auto until = clock_() + kKeep;
    for (const Box& b : boxes) {
        if (b.empty()) {
            continue;
        }
        // An equal box only has its time renewed, so a window that stays put over many captures
        // holds one entry.
        auto same = std::find_if(recent_.begin(), recent_.end(),
                                 [&](const Recent& r) { return r.box == b; });
        if (same != recent_.end()) {
            same->until = until;
        } else {
            recent_.push_back({b, until});
        }
    }
    if (recent_.size() > kMaxBoxes) {
        // Covering more for a while is the safe way to stay bounded.
        Recent all = recent_.front();
        // The boxes {0,0,10,10} and {50,20,60,40} merge into {0,0,60,40}, which lasts until the
        // later of their two times.
        for (const Recent& r : recent_) {
            all.box = {std::min(all.box.x0, r.box.x0), std::min(all.box.y0, r.box.y0),
                       std::max(all.box.x1, r.box.x1), std::max(all.box.y1, r.box.y1)};
            all.until = std::max(all.until, r.until);
        }
        recent_ = {all};
    }
}

void RecentCover::seen(std::vector<HiddenSighting> sightings) {
    tracked_.clear();
    for (auto& s : sightings) {
        // This has to come before the sighting is moved into tracked_, which takes its boxes
        // along.
        remember(s.visible);
        std::uint32_t id = s.topLevel;
        tracked_[id] = std::move(s);
    }
}

void RecentCover::moved(std::uint32_t topLevel, const Box& outer) {
    auto it = tracked_.find(topLevel);
    if (it == tracked_.end()) {
        return;
    }
    HiddenSighting& s = it->second;
    // The old place is recorded before it is overwritten, so its time runs from the move and not
    // from the capture.
    remember(s.visible);
    // A top-level going from (100,100) to (130,90) gives dx 30 and dy -10, and a box
    // {110,110,150,150} inside it becomes {140,100,180,140}.
    std::int32_t dx = outer.x0 - s.outer.x0;
    std::int32_t dy = outer.y0 - s.outer.y0;
    bool sameSize = outer.x1 - outer.x0 == s.outer.x1 - s.outer.x0 &&
                    outer.y1 - outer.y0 == s.outer.y1 - s.outer.y0;
    if (sameSize) {
        for (Box& b : s.extent) {
            b = translated(b, dx, dy);
        }
    } else {
        // Inside a resized window its parts may be anywhere.
        s.extent = {outer};
    }
    s.outer = outer;
    // Where it is on top at its new place is not known until the next
    // capture: all of it may be.
    s.visible = s.extent;
}

void RecentCover::gone(std::uint32_t topLevel) {
    auto it = tracked_.find(topLevel);
    if (it == tracked_.end()) {
        return;
    }
    remember(it->second.visible);
    tracked_.erase(it);
}

std::vector<Box> RecentCover::boxes() {
    auto now = clock_();
    // A box whose time is exactly now is already dropped.
    std::erase_if(recent_, [&](const Recent& r) { return r.until <= now; });
    std::vector<Box> out;
    out.reserve(recent_.size());
    for (const Recent& r : recent_) {
        out.push_back(r.box);
    }
    return out;
}

}  // namespace peerlet::x11
