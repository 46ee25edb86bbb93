// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/unpainted.h"

#include <algorithm>
#include <iterator>

namespace peerlet::x11 {

namespace {

// Tracks, for each top-level, which boxes other top-levels may have left in its pixmap. A map or a
// resize collects them in freshPixmap() from the mapped windows and from the places in recent_;
// drawing reports and settle() cut them away through takeOff(), and suspects() returns the rest.
// Boxes are relative to the window's outer corner, so a plain move leaves them valid. Events have
// to be fed in the order they came, since each is judged against the geometry and map state left
// by the one before.
Box relativeTo(const Box& b, const Box& outer) {
    return {b.x0 - outer.x0, b.y0 - outer.y0, b.x1 - outer.x0, b.y1 - outer.y0};
}

Box sizeOf(const Box& outer) {
    return {0, 0, outer.x1 - outer.x0, outer.y1 - outer.y0};
}

Box bounding(const Box& a, const Box& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Merges one more overlap into a suspect. Owners are kept without duplicates, and a part lying
// wholly inside one already held adds nothing; parts that overlap only partly are kept side by
// side.
void add(Suspect& s, const std::vector<std::uint32_t>& owners, const Box& part) {
    for (std::uint32_t o : owners) {
        if (std::find(s.owners.begin(), s.owners.end(), o) == s.owners.end()) {
            s.owners.push_back(o);
        }
    }
    bool held = std::any_of(s.parts.begin(), s.parts.end(), [&](const Box& b) {
        return b.x0 <= part.x0 && b.y0 <= part.y0 && b.x1 >= part.x1 && b.y1 >= part.y1;
    });
    if (!held) {
        s.parts.push_back(part);
    }
    if (s.parts.size() > UnpaintedWindows::kMaxBoxes) {
        // Covering more is the safe way to stay bounded.
        Box all = s.parts.front();
        for (const Box& b : s.parts) {
            all = bounding(all, b);
        }
        s.parts = {all};
    }
}

}  // namespace

UnpaintedWindows::UnpaintedWindows(Clock clock) : clock_(std::move(clock)) {}

void UnpaintedWindows::found(std::uint32_t window, std::uint32_t client, const Box& outer,
                             std::int32_t border, bool mapped) {
    // A window already tracked keeps its state, because replacing it would lose the undrawn parts
    // recorded so far.
    if (windows_.contains(window)) {
        return;
    }
    Tracked t{outer, border, mapped, false, {window}, {}};
    if (client != window) {
        t.owners.push_back(client);
        // Lets a later adoption into the client window be traced to this top-level.
        ownerOf_[client] = window;
    }
    windows_.emplace(window, std::move(t));
}

void UnpaintedWindows::created(std::uint32_t window, const Box& outer, std::int32_t border) {
    // Assigns instead of inserting, so state left under a reused window id does not carry over.
    windows_[window] = Tracked{outer, border, false, false, {window}, {}};
}

// Expects t.outer to hold the new geometry already, since each overlap is computed against it. The
// reference stays valid throughout because nothing here inserts into windows_.
void UnpaintedWindows::freshPixmap(std::uint32_t window, Tracked& t) {
    // A pixmap made while parts of the old one were not drawn yet may get
    // them copied in anywhere (bit gravity): those suspects take all of it.
    Box all = sizeOf(t.outer);
    // Matters for a resize only: mapped() clears the suspects before it calls this.
    for (auto& [id, s] : t.unpainted) {
        s.parts = {all};
    }
    for (auto& [id, other] : windows_) {
        if (id == window || !other.mapped) {
            continue;
        }
        // Stacking order plays no part, so a window above counts like one below. Another window at
        // {50,50,150,150} and this one at {100,100,300,300} overlap in {100,100,150,150}, stored
        // as {0,0,50,50}.
        Box overlap = intersection(other.outer, t.outer);
        if (!overlap.empty()) {
            add(t.unpainted[id], other.owners, relativeTo(overlap, t.outer));
        }
    }
    auto now = clock_();
    std::erase_if(recent_, [&](const auto& r) { return r.second.until <= now; });
    for (const auto& [id, place] : recent_) {
        Box overlap = intersection(place.box, t.outer);
        // The window's own former places are skipped. Several places of one other window gather
        // under its single id.
        if (id != window && !overlap.empty()) {
            add(t.unpainted[id], place.owners, relativeTo(overlap, t.outer));
        }
    }
}

void UnpaintedWindows::leave(std::uint32_t window, const Tracked& t) {
    if (!t.mapped) {
        return;
    }
    auto until = clock_() + kKeep;
    recent_.emplace_back(window, Place{t.owners, t.outer, until});
    if (recent_.size() > kMaxPlaces) {
        // Kept under a window id that no client can have: it names no
        // top-level, so it counts as gone and may have been hidden whoever
        // made it; its owners are not kept, so that it stays small however
        // many windows come and go.
        Place all = recent_.front().second;
        all.owners.clear();
        for (const auto& [id, p] : recent_) {
            all.box = bounding(all.box, p.box);
            all.until = std::max(all.until, p.until);
        }
        recent_ = {{0, std::move(all)}};
    }
}

void UnpaintedWindows::mapped(std::uint32_t window, bool watched) {
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        return;
    }
    it->second.mapped = true;
    // Replaces the old value, as nothing of an earlier pixmap survives a map. A resize instead
    // keeps an earlier doubt.
    it->second.unsure = !watched;
    it->second.unpainted.clear();
    freshPixmap(window, it->second);
}

void UnpaintedWindows::configured(std::uint32_t window, const Box& outer, std::int32_t border,
                                  bool watched) {
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        return;
    }
    Tracked& t = it->second;
    // A border change counts as a resize even when the outer rectangle stays equal. A mere restack
    // changes none of these values and so has no effect below.
    bool resized = outer.x1 - outer.x0 != t.outer.x1 - t.outer.x0 ||
                   outer.y1 - outer.y0 != t.outer.y1 - t.outer.y0 || border != t.border;
    if (!(outer == t.outer) || resized) {
        leave(window, t);
    }
    t.outer = outer;
    t.border = border;
    // An unmapped window only has its geometry updated; its suspects are collected when it is
    // mapped.
    if (resized && t.mapped) {
        t.unsure = t.unsure || !watched;
        freshPixmap(window, t);
    }
}

void UnpaintedWindows::unmapped(std::uint32_t window) {
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        return;
    }
    // Has to come before the flag is cleared, or leave() would take the window for one that showed
    // nothing. A destroy that follows then adds no second place.
    leave(window, it->second);
    it->second.mapped = false;
    // The pixmap goes with the map; the next map makes a new one.
    it->second.unpainted.clear();
}

void UnpaintedWindows::gone(std::uint32_t window) {
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        return;
    }
    leave(window, it->second);
    // Forgets every window adopted into this top-level, so that none leads to an entry that no
    // longer exists.
    std::erase_if(ownerOf_, [&](const auto& o) { return o.second == window; });
    windows_.erase(it);
}

void UnpaintedWindows::adopted(std::uint32_t parent, std::uint32_t child) {
    // One lookup is enough at any depth, because ownerOf_ stores the top-level itself and not the
    // immediate parent.
    auto top = ownerOf_.find(parent);
    std::uint32_t topLevel = top != ownerOf_.end() ? top->second : parent;
    auto it = windows_.find(topLevel);
    if (it == windows_.end()) {
        return;
    }
    it->second.owners.push_back(child);
    ownerOf_[child] = topLevel;
}

// Removes a box from every suspect's parts and drops suspects with nothing left. Cutting a hole
// can split a box into several, hence the limit here too; merging may cover pixels already drawn
// again, which errs towards covering more.
void UnpaintedWindows::takeOff(Tracked& t, const Box& cut) {
    for (auto s = t.unpainted.begin(); s != t.unpainted.end();) {
        std::vector<Box>& parts = s->second.parts;
        subtract(parts, cut);
        if (parts.size() > kMaxBoxes) {
            Box all = parts.front();
            for (const Box& b : parts) {
                all = bounding(all, b);
            }
            parts = {all};
        }
        s = parts.empty() ? t.unpainted.erase(s) : std::next(s);
    }
}

void UnpaintedWindows::drawn(std::uint32_t window, const Box& area) {
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        return;
    }
    Tracked& t = it->second;
    // Damage counts from inside the border, the stored parts from outside it: with a border of 2,
    // {0,0,10,10} becomes {2,2,12,12}.
    takeOff(t, {area.x0 + t.border, area.y0 + t.border, area.x1 + t.border, area.y1 + t.border});
}

std::optional<Box> UnpaintedWindows::onScreen(std::uint32_t window, const Box& area) const {
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        return std::nullopt;
    }
    const Tracked& t = it->second;
    const std::int32_t x = t.outer.x0 + t.border;
    const std::int32_t y = t.outer.y0 + t.border;
    return Box{area.x0 + x, area.y0 + y, area.x1 + x, area.y1 + y};
}

std::optional<Box> UnpaintedWindows::inOuter(std::uint32_t window, const Box& area) const {
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        return std::nullopt;
    }
    const std::int32_t b = it->second.border;
    return Box{area.x0 + b, area.y0 + b, area.x1 + b, area.y1 + b};
}

bool UnpaintedWindows::unsure(std::uint32_t window) const {
    auto it = windows_.find(window);
    return it != windows_.end() && it->second.unsure;
}

void UnpaintedWindows::settle(std::uint32_t window, const std::vector<Box>& painted) {
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        return;
    }
    // These boxes already count from the outer corner, so no border is added. The doubt ends even
    // when the list is empty.
    for (const Box& b : painted) {
        takeOff(it->second, b);
    }
    it->second.unsure = false;
}

std::vector<Suspect> UnpaintedWindows::suspects(std::uint32_t window) const {
    std::vector<Suspect> out;
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        return out;
    }
    for (const auto& [id, s] : it->second.unpainted) {
        Suspect copy = s;
        // Worked out at each question, so a suspect that closed after it was recorded is reported
        // as gone.
        copy.gone = !windows_.contains(id);
        out.push_back(std::move(copy));
    }
    return out;
}

}  // namespace peerlet::x11
