// SPDX-License-Identifier: Apache-2.0
// XKB on a connection of its own: a client that uses XKB no longer gets the
// core keymap notifications the core connection relies on. Through it go
// the core keyboard's per-key autorepeat, its Caps Lock lock and group
// (and the changes of the group others make), and keymap changes of several
// keys in one request. Without XKB on the server,
// no change is made and no question has an answer.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>

#include "pokelet/x11/key_repeat.h"
#include "pokelet/x11/keymap.h"
#include "x11/connection.h"

namespace pokelet::x11 {

class XkbKeyboard {
  public:
    // Opens a connection to the display every X client of this session uses.
    XkbKeyboard();

    bool available() const { return connection_ != nullptr; }

    // The group in effect and the Caps Lock lock; nothing when XKB cannot say.
    std::optional<KeyboardState> state() const;

    // Each change below has reached the server when it returns: it goes over
    // a connection of its own, and a client that asks at once, or reads the
    // events sent after it, must see it.

    // Turns a key's autorepeat on or off; true when the setting changed.
    bool setRepeat(Keycode keycode, bool on) const;
    void setCapsLock(bool locked) const;
    // Gives each keycode the keysyms of its two shift levels (see
    // xkb_key_syms.h); false when nothing was written.
    bool writeTwoLevelKeys(const std::map<Keycode, std::array<Keysym, 2>>& keys) const;

    // Waits until the server has handled every request of this connection.
    void sync() const;

    // Whether the group in effect changed since the last call, by the
    // events read so far; after sync(), by every change up to then.
    bool groupChanged() const;

  private:
    std::shared_ptr<::x11::Connection> connection_;
};

}  // namespace pokelet::x11
