// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/spare_keycodes.h"

#include <algorithm>

namespace pokelet::x11 {

std::vector<std::size_t> batchEnds(const std::vector<Keysym>& remapKeysyms, std::size_t capacity) {
    std::vector<std::size_t> ends;
    std::size_t end = 0;
    while (end < remapKeysyms.size()) {
        std::size_t begin = end;
        std::set<Keysym> batch;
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
    for (const auto& [keycode, keysym] : remapped_) {
        spare_.push_back(keycode);
    }
}

std::optional<Keysym> SpareKeycodes::keysymOn(Keycode keycode) const {
    auto it = remapped_.find(keycode);
    if (it == remapped_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<Keycode> SpareKeycodes::keycodeOf(Keysym keysym) const {
    for (const auto& [keycode, k] : remapped_) {
        if (k == keysym) {
            return keycode;
        }
    }
    return std::nullopt;
}

SteadyTime SpareKeycodes::lastUseOf(Keycode keycode) const {
    auto it = lastUse_.find(keycode);
    return it != lastUse_.end() ? it->second : SteadyTime{};
}

SpareAssignment SpareKeycodes::assign(const std::set<Keysym>& batch, SteadyTime now) {
    SpareAssignment out;
    std::vector<Keysym> missing;
    for (Keysym k : batch) {
        if (!keycodeOf(k)) {
            missing.push_back(k);
        }
    }
    if (missing.empty()) {
        return out;
    }
    std::vector<Keycode> free;
    std::vector<Keycode> reusable;
    for (Keycode k : spare_) {
        auto it = remapped_.find(k);
        if (it == remapped_.end()) {
            free.push_back(k);
        } else if (batch.count(it->second) == 0) {
            reusable.push_back(k);
        }
    }
    std::stable_sort(reusable.begin(), reusable.end(),
                     [&](Keycode a, Keycode b) { return lastUseOf(a) < lastUseOf(b); });
    SteadyTime settled{};
    for (Keysym k : missing) {
        if (!free.empty()) {
            out.changes[free.front()] = k;
            free.erase(free.begin());
        } else if (!reusable.empty()) {
            out.changes[reusable.front()] = k;
            settled = std::max(settled, lastUseOf(reusable.front()) + EvictSettleTime);
            reusable.erase(reusable.begin());
        }
    }
    if (settled > now) {
        out.notBefore = settled;
    }
    for (const auto& [keycode, keysym] : out.changes) {
        remapped_[keycode] = keysym;
        ++changesThisRequest_;
    }
    return out;
}

void SpareKeycodes::used(const std::set<Keysym>& batch, SteadyTime now) {
    for (Keysym k : batch) {
        if (auto keycode = keycodeOf(k)) {
            lastUse_[*keycode] = now;
        }
    }
}

std::optional<SteadyTime> SpareKeycodes::restoreDue() const {
    if (remapped_.empty()) {
        return std::nullopt;
    }
    SteadyTime lastUse{};
    for (const auto& [keycode, when] : lastUse_) {
        lastUse = std::max(lastUse, when);
    }
    auto extra =
        RestoreSettlePerChange * std::max(0, changesThisRequest_ - ChangesWithoutExtraSettle);
    return lastUse + std::min<SteadyTime::duration>(RestoreSettleTime + extra, RestoreSettleMax);
}

std::vector<Keycode> SpareKeycodes::restore() {
    std::vector<Keycode> keycodes;
    for (const auto& [keycode, keysym] : remapped_) {
        keycodes.push_back(keycode);
    }
    remapped_.clear();
    lastUse_.clear();
    changesThisRequest_ = 0;
    return keycodes;
}

}  // namespace pokelet::x11
