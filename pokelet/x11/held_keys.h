// SPDX-License-Identifier: Apache-2.0
// What pokelet's key-downs leave down, by virtual key code: a keycode that
// stays pressed until its key-up, from one request to the next if need be;
// or, within a request, nothing, for a key-down that typed its text instead.
//
// A key that stays down between requests must not autorepeat as a key held
// on a keyboard does: its repeat is turned off until its release (and
// written to the record, for a pokelet that is killed meanwhile). Keys
// pressed and released within one request are not touched.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "pokelet/x11/borrowed_record.h"
#include "pokelet/x11/keymap.h"
#include "pokelet/x11/xkb_keyboard.h"
#include "x11/connection.h"

namespace pokelet::x11 {

class HeldKeys {
  public:
    // The keys whose repeat is off go into `record`'s changes.
    HeldKeys(std::shared_ptr<::x11::Connection> core, const XkbKeyboard& xkb,
             BorrowedRecord& record);

    // Whether a key-down of `virtualKey` left a keycode down.
    bool holdsKeyOf(std::uint16_t virtualKey) const { return down_.count(virtualKey) != 0; }
    // Whether some key-down left `keycode` down.
    bool holds(Keycode keycode) const;

    // Presses `keycode` for a key-down of `virtualKey`. The server drops a
    // press of a key that is down, so a keycode the key holds already is
    // released and pressed again, which is how X clients see an autorepeat;
    // another keycode it holds is let go of.
    void press(std::uint16_t virtualKey, Keycode keycode);
    // Lets go of what key-downs of `virtualKey` left down, and gives the key
    // back its autorepeat; false when they left nothing down.
    bool release(std::uint16_t virtualKey);

    // A key-down of `virtualKey` typed its text; takeTyped() is true once
    // for each, until the end of the request.
    void typed(std::uint16_t virtualKey) { typedDowns_.insert(virtualKey); }
    bool takeTyped(std::uint16_t virtualKey) { return typedDowns_.erase(virtualKey) != 0; }

    // The end of a request: the keys left down stop repeating.
    void endRequest();
    // Before the connection is closed for good: the keys stay down, but
    // their repeat is given back (the record is left to the caller).
    void giveBackRepeat();

  private:
    void letGo(Keycode keycode);

    std::shared_ptr<::x11::Connection> core_;
    const XkbKeyboard& xkb_;
    BorrowedRecord& record_;
    std::map<std::uint16_t, Keycode> down_;  // virtual key code -> keycode down
    std::set<std::uint16_t> typedDowns_;     // key-downs of this request that typed their text
};

}  // namespace pokelet::x11
