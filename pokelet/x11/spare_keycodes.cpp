// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/spare_keycodes.h"

#include <algorithm>

namespace pokelet::x11 {

// Cuts a text into batches that fit the spare keycodes, and keeps track of which place carries
// which keysym and since when. For each batch, assign() plans the rows, the caller waits if
// lastUse is set, writes them, types and reports back through used(); restoreDue() and restore()
// end the loan. assign() updates places_ and rows_ at once, before anything reaches the server, so
// its plans have to be carried out in order.
std::vector<std::size_t> batchEnds(const std::vector<Keysym>& remapKeysyms, std::size_t capacity) {
    std::vector<std::size_t> ends;
    std::size_t end = 0;
    while (end < remapKeysyms.size()) {
        std::size_t begin = end;
        std::set<Keysym> batch;
        // Repeats and NoSymbol entries take no room: with capacity 2, the keysyms a b a c give the
        // ends 3 and 4, as c would be the third distinct one.
        for (; end < remapKeysyms.size(); ++end) {
            Keysym k = remapKeysyms[end];
            if (k != NoSymbol && batch.count(k) == 0) {
                if (batch.size() == capacity) {
                    break;
                }
                batch.insert(k);
            }
        }
        // Without any spare keycode a character that needs one is a batch
        // of its own, which gets no keycode.
        end = std::max(end, begin + 1);
        ends.push_back(end);
    }
    return ends;
}

void SpareKeycodes::setSpare(std::vector<Keycode> freeKeycodes) {
    spare_ = std::move(freeKeycodes);
    // A borrowed keycode has keysyms on the server, so a fresh reading of the keymap does not list
    // it as free. Adding it back keeps it in capacity() and open to reuse.
    for (const auto& [keycode, row] : rows_) {
        if (std::find(spare_.begin(), spare_.end(), keycode) == spare_.end()) {
            spare_.push_back(keycode);
        }
    }
    std::sort(spare_.begin(), spare_.end());
}

void SpareKeycodes::lose(Keycode keycode) {
    rows_.erase(keycode);
    places_.erase({keycode, 0});
    places_.erase({keycode, 1});
    spare_.erase(std::remove(spare_.begin(), spare_.end(), keycode), spare_.end());
}

std::optional<SparePlace> SpareKeycodes::placeOf(Keysym keysym) const {
    for (const auto& [place, occupant] : places_) {
        if (occupant.keysym == keysym) {
            return place;
        }
    }
    return std::nullopt;
}

Keysym SpareKeycodes::keysymAt(SparePlace place) const {
    auto it = places_.find(place);
    return it != places_.end() ? it->second.keysym : NoSymbol;
}

SteadyTime reuseAllowedAt(SteadyTime lastUse, std::optional<double> stallShare) {
    if (!stallShare) {
        return lastUse + LoadedReuseSettle;
    }
    // The clamp keeps the wait between the two settle times. A share of 0.5 gives 60 + 190 * 0.5 =
    // 155 ms after the last use.
    double share = std::clamp(*stallShare, 0.0, 1.0);
    auto extra = std::chrono::duration_cast<SteadyTime::duration>(
        (LoadedReuseSettle - IdleReuseSettle) * share);
    return lastUse + IdleReuseSettle + extra;
}

SpareAssignment SpareKeycodes::assign(const std::vector<Keysym>& batch, SteadyTime now,
                                      Waiting waiting) {
    SpareAssignment out;
    const std::set<Keysym> needed(batch.begin(), batch.end());
    std::vector<Keysym> missing;
    for (Keysym k : batch) {
        // Keysyms that already have a place are left out here, so they cause no new row and no
        // keymap change.
        if (!placeOf(k) && std::find(missing.begin(), missing.end(), k) == missing.end()) {
            missing.push_back(k);
        }
    }
    if (missing.empty()) {
        return out;
    }
    // Empty places: level 0 of every keycode before level 1 of any, so that
    // Shift is needed only once the plain levels are taken.
    std::vector<SparePlace> empty;
    for (int level = 0; level < 2; ++level) {
        for (Keycode k : spare_) {
            if (places_.count({k, level}) == 0) {
                empty.push_back({k, level});
            }
        }
    }
    // Taken places the batch does not need, the best to reuse first.
    std::vector<std::pair<SparePlace, Occupant>> reusable;
    for (const auto& [place, occupant] : places_) {
        // The load is not known here, so the longest settle decides: a place last typed with 250
        // ms ago qualifies, one at 249 ms does not.
        bool settledUnderAnyLoad = !occupant.used || *occupant.used + LoadedReuseSettle <= now;
        if (needed.count(occupant.keysym) == 0 &&
            (waiting == Waiting::Allowed || settledUnderAnyLoad)) {
            reusable.emplace_back(place, occupant);
        }
    }
    std::stable_sort(reusable.begin(), reusable.end(), [](const auto& a, const auto& b) {
        // Never typed with: no client has an event of it to read.
        if (a.second.used.has_value() != b.second.used.has_value()) {
            return !a.second.used.has_value();
        }
        // Both sides are of the same kind by now: two used places compare by last use, two unused
        // ones by the time they were taken.
        return a.second.used.value_or(a.second.since) < b.second.used.value_or(b.second.since);
    });
    std::vector<std::pair<SparePlace, Keysym>> taken;
    auto nextEmpty = empty.begin();
    auto nextReusable = reusable.begin();
    // Once both lists run out, the remaining keysyms are passed over without an error; placeOf()
    // then finds nothing for them.
    for (Keysym k : missing) {
        if (nextEmpty != empty.end()) {
            taken.emplace_back(*nextEmpty++, k);
        } else if (nextReusable != reusable.end()) {
            // A place typed with longer ago than any settle needs no wait.
            if (auto used = nextReusable->second.used; used && *used + LoadedReuseSettle > now) {
                // One wait has to cover all the reused places, so the latest use is kept.
                out.lastUse = std::max(out.lastUse.value_or(*used), *used);
            }
            taken.emplace_back((nextReusable++)->first, k);
        }
    }
    for (const auto& [place, keysym] : taken) {
        places_[place] = Occupant{keysym, now, std::nullopt};
        // The other level may hold a keysym from an earlier batch, so the row is rebuilt from
        // both. With a on level 0 the row is {a, a}; b on level 1 later makes it {a, b}. If one
        // batch fills both levels, the second pass replaces the first row.
        SpareRow row{keysymAt({place.keycode, 0}), keysymAt({place.keycode, 1})};
        if (row[1] == NoSymbol) {
            row[1] = row[0];
        }
        rows_[place.keycode] = row;
        out.rows[place.keycode] = row;
    }
    return out;
}

void SpareKeycodes::used(const std::set<Keysym>& batch, SteadyTime now) {
    for (auto& [place, occupant] : places_) {
        if (batch.count(occupant.keysym) != 0) {
            occupant.used = now;
        }
    }
}

std::optional<SteadyTime> SpareKeycodes::restoreDue() const {
    if (places_.empty()) {
        return std::nullopt;
    }
    SteadyTime last{};
    // The borrowed rows go back together, so the most recent place sets the time. One that was
    // never typed with counts from when it was taken.
    for (const auto& [place, occupant] : places_) {
        last = std::max(last, occupant.used.value_or(occupant.since));
    }
    return last + RestoreSettleTime;
}

std::vector<Keycode> SpareKeycodes::restore() {
    std::vector<Keycode> keycodes;
    for (const auto& [keycode, row] : rows_) {
        keycodes.push_back(keycode);
    }
    // After this nothing here remembers what was borrowed, so the returned list is the caller's
    // only record of the rows to clear. spare_ is left as it is, and the same keycodes can be
    // borrowed again.
    places_.clear();
    rows_.clear();
    return keycodes;
}

}  // namespace pokelet::x11
