// SPDX-License-Identifier: Apache-2.0
// Which spare keycode (one without a keysym) carries a character that the
// keymap lacks, and when a keycode may take another keysym or go back to
// empty. Pure: the caller passes the time, writes the keymap rows the plan
// names and waits until the times it returns.
//
// A client looks a keysym up when it reads the key event, which can be later
// than the event was sent: restoring the keymap less than about 2 ms after
// the release made clients read the restored, empty keysym. Every keymap
// change notifies every client, and a client that rereads the keymap for each
// notification falls further behind the more changes come in a burst.
//
// So the keymap is restored once, at the end of the request: RestoreSettleTime
// after the last use (of which the 8 ms pause after the last chunk of text is
// part), plus RestoreSettlePerChange for each change beyond the first
// ChangesWithoutExtraSettle in the request, at most RestoreSettleMax. A keycode
// gets another keysym within a request only EvictSettleTime after its last
// use. On a loaded machine xev was seen to read keys more than 8 ms late;
// these margins trade a few milliseconds per request that types such text for
// characters that arrive right.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "pokelet/x11/keymap.h"

namespace pokelet::x11 {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr auto RestoreSettleTime = std::chrono::milliseconds(20);
inline constexpr auto RestoreSettlePerChange = std::chrono::milliseconds(1);
inline constexpr auto RestoreSettleMax = std::chrono::milliseconds(100);
inline constexpr int ChangesWithoutExtraSettle = 16;
inline constexpr auto EvictSettleTime = std::chrono::milliseconds(50);

// Where runs of characters end that can be typed with one set of spare
// keycodes: each run needs at most `capacity` distinct keysyms. An entry of
// `remapKeysyms` is the keysym a character needs on a spare keycode, NoSymbol
// for a character on a key of its own.
std::vector<std::size_t> batchEnds(const std::vector<Keysym>& remapKeysyms, std::size_t capacity);

// Keysyms for spare keycodes: the rows to write, after waiting until `notBefore`.
struct SpareAssignment {
    std::optional<SteadyTime> notBefore;
    std::map<Keycode, Keysym> changes;
    bool operator==(const SpareAssignment&) const = default;
};

class SpareKeycodes {
  public:
    // The keycodes free for characters on the keymap just read; those that
    // carry a keysym of ours stay in use.
    void setSpare(std::vector<Keycode> freeKeycodes);
    std::size_t capacity() const { return spare_.size(); }

    // The keysym one of our keycodes carries now.
    std::optional<Keysym> keysymOn(Keycode keycode) const;
    // The keycode that carries `keysym` now.
    std::optional<Keycode> keycodeOf(Keysym keysym) const;

    // Gives every keysym of `batch` a keycode: a keysym already on one keeps
    // it; others take free spare keycodes first (ascending), then the keycodes
    // used longest ago whose keysym the batch does not need, once their
    // EvictSettleTime has passed. Keysyms beyond what fits get none.
    SpareAssignment assign(const std::set<Keysym>& batch, SteadyTime now);

    // The batch's keys were released at `now`.
    void used(const std::set<Keysym>& batch, SteadyTime now);

    // When the keymap may be restored; nothing when nothing is to restore.
    std::optional<SteadyTime> restoreDue() const;
    // The keycodes to give back their rows; forgets them.
    std::vector<Keycode> restore();

  private:
    SteadyTime lastUseOf(Keycode keycode) const;

    std::vector<Keycode> spare_;
    std::map<Keycode, Keysym> remapped_;     // keycode -> keysym on it now
    std::map<Keycode, SteadyTime> lastUse_;  // its last key release
    int changesThisRequest_ = 0;
};

}  // namespace pokelet::x11
