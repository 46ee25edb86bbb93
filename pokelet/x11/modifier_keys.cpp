// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/modifier_keys.h"

namespace pokelet::x11 {

// Works out the key presses and releases that bring the modifier state to what an event needs, and
// records them in held_ and down_. Nothing is sent from here: the sets change as if the returned
// actions had already happened, so the caller has to send all of them in the order given. adjustTo
// changes down_ alone, flagsChanged changes both sets, and restore copies held_ over down_.
ModifierKeys::ModifierKeys(std::map<Keycode, unsigned> bitOfKeycode,
                           std::array<Keycode, 4> canonical)
    : bitOf_(std::move(bitOfKeycode)), canonical_(canonical) {}

void ModifierKeys::setKeys(std::map<Keycode, unsigned> bitOfKeycode,
                           std::array<Keycode, 4> canonical) {
    bitOf_ = std::move(bitOfKeycode);
    canonical_ = canonical;
}

unsigned ModifierKeys::bitsOf(const std::set<Keycode>& keys) const {
    unsigned bits = 0;
    for (auto k : keys) {
        auto it = bitOf_.find(k);
        if (it != bitOf_.end()) {
            bits |= it->second;
        }
    }
    return bits;
}

unsigned ModifierKeys::heldBits() const {
    return bitsOf(held_);
}

std::vector<KeyAction> ModifierKeys::flagsChanged(Keycode keycode, bool down) {
    if (down) {
        auto actions = restore();
        if (held_.count(keycode) == 0) {
            held_.insert(keycode);
            down_.insert(keycode);
            actions.push_back({keycode, true});
        }
        return actions;
    }
    // A key let go of is no longer brought back: restoring after forgetting
    // it releases it when it is down and never presses it only to release it.
    bool wasDown = down_.count(keycode) != 0;
    held_.erase(keycode);
    auto actions = restore();
    // If the key was down, restore() has already released it, because it was in down_ but no
    // longer in held_. Only a key that was up still needs its release added.
    if (!wasDown) {
        actions.push_back({keycode, false});
    }
    return actions;
}

std::vector<KeyAction> ModifierKeys::adjustTo(unsigned bits, unsigned care) {
    std::vector<KeyAction> releases;
    std::vector<KeyAction> presses;
    for (unsigned i = 0; i < 4; ++i) {
        unsigned bit = 1u << i;
        if ((care & bit) == 0) {
            continue;
        }
        bool want = (bits & bit) != 0;
        bool have = (bitsOf(down_) & bit) != 0;
        if (!want && have) {
            // The modifier stays active while one of its keys is down, so all of them go up: with
            // both Shift keys down this gives two releases.
            for (auto it = down_.begin(); it != down_.end();) {
                if (bitOf_.count(*it) != 0 && bitOf_.at(*it) == bit) {
                    releases.push_back({*it, false});
                    it = down_.erase(it);
                } else {
                    ++it;
                }
            }
        } else if (want && !have) {
            Keycode key = canonical_[i];
            // A held key is preferred because restore() then finds it in both sets and leaves it
            // alone; a canonical key that is not held gets released again by restore().
            for (auto h : held_) {
                if (bitOf_.count(h) != 0 && bitOf_.at(h) == bit) {
                    key = h;
                    break;
                }
            }
            if (key != 0) {
                down_.insert(key);
                presses.push_back({key, true});
            }
        }
    }
    // Releases come first so that the old and new modifiers never combine: going from shift to
    // control gives shift up, then control down.
    releases.insert(releases.end(), presses.begin(), presses.end());
    return releases;
}

std::vector<KeyAction> ModifierKeys::restore() {
    std::vector<KeyAction> actions;
    for (auto k : down_) {
        if (held_.count(k) == 0) {
            actions.push_back({k, false});
        }
    }
    for (auto k : held_) {
        if (down_.count(k) == 0) {
            actions.push_back({k, true});
        }
    }
    down_ = held_;
    return actions;
}

void ModifierKeys::clear() {
    held_.clear();
    down_.clear();
}

}  // namespace pokelet::x11
