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

bool holds(const Box& outer, const Box& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 &&
           outer.y1 >= inner.y1;
}

}  // namespace

void RecentCover::bound() {
    if (places_.size() <= kMaxBoxes) {
        return;
    }
    // Covering more is the safe way to stay bounded: one box of no one's.
    Box all = places_.front().box;
    for (const Place& p : places_) {
        const Box& b = p.box;
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
               std::max(all.y1, b.y1)};
    }
    places_ = {{all, 0}};
}

void RecentCover::remember(std::uint32_t owner, const std::vector<Box>& boxes) {
    for (const Box& b : boxes) {
        const bool held = std::any_of(places_.begin(), places_.end(), [&](const Place& p) {
            return p.owner == owner && holds(p.box, b);
        });
        if (!b.empty() && !held) {
            places_.push_back({b, owner});
        }
    }
    bound();
}

void RecentCover::takeOff(const Box& cut) {
    std::vector<Place> kept;
    kept.reserve(places_.size());
    for (const Place& p : places_) {
        std::vector<Box> left{p.box};
        subtract(left, cut);
        for (const Box& b : left) {
            kept.push_back({b, p.owner});
        }
    }
    places_ = std::move(kept);
    bound();
}

void RecentCover::seen(std::vector<HiddenSighting> sightings) {
    tracked_.clear();
    for (auto& s : sightings) {
        remember(s.topLevel, s.visible);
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
    remember(topLevel, s.visible);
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
    remember(topLevel, it->second.visible);
    tracked_.erase(it);
}

void RecentCover::drawn(std::uint32_t topLevel, const Box& box) {
    // A top-level that holds a hidden window may draw the hidden window
    // itself: its drawing shows nothing else.
    if (places_.empty() || tracked_.contains(topLevel)) {
        return;
    }
    takeOff(box);
}

void RecentCover::rootShows(const std::vector<Box>& boxes) {
    for (const Box& b : boxes) {
        if (places_.empty()) {
            return;
        }
        takeOff(b);
    }
}

void RecentCover::shownWhole(const std::unordered_set<std::uint32_t>& topLevels) {
    std::erase_if(places_,
                  [&](const Place& p) { return p.owner != 0 && topLevels.contains(p.owner); });
}

std::vector<Box> RecentCover::boxes() const {
    std::vector<Box> out;
    out.reserve(places_.size());
    for (const Place& p : places_) {
        out.push_back(p.box);
    }
    return out;
}

}  // namespace peerlet::x11
