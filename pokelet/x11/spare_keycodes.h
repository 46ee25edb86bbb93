// SPDX-License-Identifier: Apache-2.0
// Which spare keycode (one without a keysym), at which shift level, carries a
// character that the keymap lacks, and when a place may take another keysym
// or the keycodes go back to empty. Pure: the caller passes the time, writes
// the keymap rows the plan names and waits until the times it returns.
//
// A client looks a keysym up when it reads the key event, and then from the
// keymap the server has at that moment, not the one it had when the event
// was sent. A keycode that takes another keysym, or goes back to empty,
// before a client has read an earlier event of it hands that client the wrong
// character. So:
// - every place (each spare keycode at level 0, then each at level 1) is
//   used before any is given another keysym;
// - a place is given another keysym only once clients can have read its
//   last event, and the keymap goes back only RestoreSettleTime after the
//   last event, while pokelet waits for its next request. How late a client
//   reads depends on how busy the machine is, which is measured over the
//   time the place waits (the share of it during which some task waited for
//   a CPU): IdleReuseSettle when no task waited, LoadedReuseSettle when one
//   always did, in proportion between, LoadedReuseSettle when it is not
//   known. An idle client that is stopped for 40 ms still gets every
//   character with IdleReuseSettle. On a 2-core machine whose load average
//   was about 20 (two busy processes among others), xev read key events
//   more than 100 ms late: with 60 and 100 ms it received wrong characters
//   in most runs of an 800-character text, with 150 ms in one run of three
//   (and in a run of the sanitizer build at a load of about 10), with
//   250 ms in none;
// - every keymap change makes every client reload its keymap, so places are
//   borrowed for a whole text at once and kept from one request to the next
//   until the keymap goes back.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "pokelet/x11/keymap.h"

namespace pokelet::x11 {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr auto IdleReuseSettle = std::chrono::milliseconds(60);
inline constexpr auto LoadedReuseSettle = std::chrono::milliseconds(250);
inline constexpr auto RestoreSettleTime = std::chrono::milliseconds(400);

// When a place last typed with at `lastUse` may take another keysym, given
// the share (0 to 1) of the time since during which some task waited for a
// CPU, or nothing when that is not known.
SteadyTime reuseAllowedAt(SteadyTime lastUse, std::optional<double> stallShare);

// Where runs of characters end that can be typed with one set of places:
// each run needs at most `capacity` distinct keysyms. An entry of
// `remapKeysyms` is the keysym a character needs on a spare keycode, NoSymbol
// for a character on a key of its own.
std::vector<std::size_t> batchEnds(const std::vector<Keysym>& remapKeysyms, std::size_t capacity);

// A spare keycode and the shift level (0 or 1) that carries a keysym.
struct SparePlace {
    Keycode keycode = 0;
    int level = 0;
    auto operator<=>(const SparePlace&) const = default;
};

// The two keysyms a borrowed keycode carries: level 1 repeats level 0 while
// it has none of its own, so that Shift does not change the character.
using SpareRow = std::array<Keysym, 2>;

// Rows to write. When they give places to other keysyms, `lastUse` is the
// latest time one of those places was typed with: the rows are written
// once reuseAllowedAt() that time.
struct SpareAssignment {
    std::optional<SteadyTime> lastUse;
    std::map<Keycode, SpareRow> rows;
    bool operator==(const SpareAssignment&) const = default;
};

class SpareKeycodes {
  public:
    // The keycodes free for characters on the keymap just read; those that
    // carry a keysym of ours stay in use.
    void setSpare(std::vector<Keycode> freeKeycodes);
    // How many keysyms fit at once.
    std::size_t capacity() const { return 2 * spare_.size(); }

    // Whether the keycode carries keysyms of ours now.
    bool borrowed(Keycode keycode) const { return rows_.count(keycode) != 0; }
    // What the borrowed keycodes carry now.
    const std::map<Keycode, SpareRow>& borrowedRows() const { return rows_; }
    // Another client gave a borrowed keycode a mapping of its own: it is
    // neither borrowed nor spare any more, and the keysyms it carried have
    // no place until assign() gives them another.
    void lose(Keycode keycode);
    // The place that carries `keysym` now.
    std::optional<SparePlace> placeOf(Keysym keysym) const;

    // Whether assign() may take places whose rows must wait to be written.
    enum class Waiting { Allowed, Never };

    // Gives every keysym of `batch` a place, in the order given: a keysym
    // that has one keeps it; the others take empty places (every keycode at
    // level 0, then at level 1), then places whose keysym the batch does not
    // need: first those not yet typed with, then those typed with longest
    // ago. Keysyms beyond what fits get none; so do those that would need a
    // wait when `waiting` is Never (a place typed with less than
    // LoadedReuseSettle ago).
    SpareAssignment assign(const std::vector<Keysym>& batch, SteadyTime now,
                           Waiting waiting = Waiting::Allowed);

    // The events typed with the batch's keysyms reached the server at `now`.
    void used(const std::set<Keysym>& batch, SteadyTime now);

    // When the keymap may go back; nothing when nothing is borrowed.
    std::optional<SteadyTime> restoreDue() const;
    // The keycodes to give back their rows; forgets them.
    std::vector<Keycode> restore();

  private:
    struct Occupant {
        Keysym keysym = NoSymbol;
        SteadyTime since;                // when it took the place
        std::optional<SteadyTime> used;  // its last events reached the server
    };

    Keysym keysymAt(SparePlace place) const;

    std::vector<Keycode> spare_;
    std::map<SparePlace, Occupant> places_;
    std::map<Keycode, SpareRow> rows_;  // keycode -> what it carries now
};

}  // namespace pokelet::x11
