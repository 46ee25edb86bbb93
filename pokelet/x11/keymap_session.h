// SPDX-License-Identifier: Apache-2.0
// The server's keymap as pokelet types with it: read at the start and again
// after the server said it changed, and kept in step with the changes pokelet
// makes itself. Characters the keymap lacks borrow spare keycodes (through
// XKB in one request where the server has it); a place takes another
// character, and the keycodes go back, once the client that reads the keys
// has read the events typed with them: it says so by answering a ping
// (reader_ping.h); one that takes no pings is given time (spare_keycodes.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "pokelet/x11/borrowed_record.h"
#include "pokelet/x11/cpu_stall.h"
#include "pokelet/x11/keymap.h"
#include "pokelet/x11/reader_ping.h"
#include "pokelet/x11/spare_keycodes.h"
#include "pokelet/x11/xkb_keyboard.h"
#include "x11/connection.h"

namespace pokelet::x11 {

class KeymapSession {
  public:
    // The rows of the keycodes it borrows go into `record`'s changes.
    KeymapSession(std::shared_ptr<::x11::Connection> core, const XkbKeyboard& xkb,
                  BorrowedRecord& record);

    // Reads the keymap; false when the server did not give it.
    bool load();
    // Notes keymap changes (ours or another client's) among the events read
    // from the core connection; refresh() reads the keymap again after one,
    // and is true when it did.
    void notice(const xcb_generic_event_t& event);
    bool refresh();
    // After the events were read: whether someone else changed the keymap
    // (a key pokelet does not borrow, or one it does) before the server
    // handled request `lastStroke` of the core connection. A change that
    // came only after it leaves the keys typed until then right; refresh()
    // reads the new keymap at the next event read.
    bool changedByOthersBefore(std::uint32_t lastStroke);

    const Keymap& keymap() const { return keymap_; }
    const SpareKeycodes& spare() const { return spare_; }

    // Gives every keysym of `batch` a place on a spare keycode, waiting
    // first when a place must be taken from a keysym whose events clients
    // may not have read yet.
    void borrow(const std::vector<Keysym>& batch, SpareKeycodes::Waiting waiting);
    // The key events typed with the places of `batch` are sent: waits until
    // the server has them, from when clients read them, and asks the
    // reading client to say when it has.
    void typedWith(const std::set<Keysym>& batch);
    // The end of a request: the next one looks for the reading client again.
    void endRequest() { pings_.forgetReader(); }

    // Between requests: gives the keymap back when that is due. Returns when
    // to be called again, nothing when nothing is borrowed.
    std::optional<SteadyTime> idle();
    // Before the connection is closed for good: waits until the keymap may
    // go back, and gives it back.
    void giveBack();

  private:
    // Waits until clients can have read the events of places typed with at
    // `lastUse`; raises "event_create_failed" when the reading client does
    // not answer within ReaderAnswerBound.
    void waitForReaders(SteadyTime lastUse);
    // Keeps the mapping another client gave a borrowed keycode, and stops
    // using that keycode.
    void loseRemapped(const Keymap& live);
    void restore();
    void writeRows(const std::map<Keycode, std::vector<Keysym>>& rows);

    std::shared_ptr<::x11::Connection> core_;
    const XkbKeyboard& xkb_;
    BorrowedRecord& record_;
    Keymap keymap_;
    bool stale_ = false;
    // The core connection's request the server had handled last when the
    // first keymap change since the keymap was read came.
    std::optional<std::uint32_t> firstChange_;
    SpareKeycodes spare_;
    CpuStall stall_;  // sampled when borrowed keycodes are typed with
    ReaderPing pings_;
};

}  // namespace pokelet::x11
