// SPDX-License-Identifier: Apache-2.0
// What pokelet has changed on the server for the while (the rows of keycodes
// it borrowed, the keys whose autorepeat it turned off), written to a
// property on the root window whenever it changes, so that a pokelet that
// starts after one was killed can put it back.
//
// Each pokelet has a record of its own, named after a window it creates, and
// owns a selection of the same name while it runs. The server drops a
// selection's owner when its client goes away, so a record whose selection
// has no owner belongs to a pokelet that is gone. Several pokelets on one
// display each keep their own record and leave the records of live ones
// alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "pokelet/x11/keymap.h"
#include "x11/connection.h"

namespace pokelet::x11 {

struct BorrowedState {
    std::map<Keycode, std::vector<Keysym>> originalRows;  // keycode -> its own keysyms
    std::set<Keycode> repeatOff;  // keys whose autorepeat is off for the while
    bool operator==(const BorrowedState&) const = default;
};

// The property's contents: 32-bit words, a row as (1, keycode, count,
// keysyms...), a key without repeat as (2, keycode). Nothing when malformed.
std::vector<std::uint32_t> encodeBorrowed(const BorrowedState& state);
std::optional<BorrowedState> decodeBorrowed(const std::vector<std::uint32_t>& words);

class BorrowedRecord {
  public:
    explicit BorrowedRecord(std::shared_ptr<::x11::Connection> connection);
    ~BorrowedRecord();
    BorrowedRecord(const BorrowedRecord&) = delete;
    BorrowedRecord& operator=(const BorrowedRecord&) = delete;

    // The records of pokelets that are gone, merged, and removed from the
    // server (under a server grab, so that two pokelets starting together
    // do not both take the same record). The caller puts them back.
    BorrowedState takeAbandoned();

    // Starts this pokelet's record: it is claimed, and written from now on.
    void claim();

    // What this pokelet has changed: the keymap session keeps the rows of
    // the keycodes it borrowed, the held keys the keys without repeat. Each
    // writes the record when it changes its part.
    BorrowedState& changes() { return changes_; }
    // Replaces this pokelet's record with changes(); an empty state removes it.
    void write() { writeState(changes_); }

  private:
    void writeState(const BorrowedState& state);

    std::shared_ptr<::x11::Connection> connection_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    bool written_ = false;
    BorrowedState changes_;
};

}  // namespace pokelet::x11
