// SPDX-License-Identifier: Apache-2.0
// Keys and text on an X server: the keymap as the server has it, the modifier
// keys pokelet holds, the keys it holds between requests (without
// autorepeat), and text typed with the keys of the keymap or, for characters
// the keymap lacks, with spare keycodes that carry them for the while.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "pokelet/platform.h"
#include "pokelet/text/typed_text.h"
#include "pokelet/x11/borrowed_record.h"
#include "pokelet/x11/cpu_stall.h"
#include "pokelet/x11/keymap.h"
#include "pokelet/x11/modifier_keys.h"
#include "pokelet/x11/spare_keycodes.h"
#include "pokelet/x11/text_strokes.h"
#include "x11/connection.h"

namespace pokelet::x11 {

class KeyInjector {
  public:
    // Reads the keymap of `connection`'s server.
    explicit KeyInjector(std::shared_ptr<::x11::Connection> connection);
    ~KeyInjector() = default;
    KeyInjector(const KeyInjector&) = delete;
    KeyInjector& operator=(const KeyInjector&) = delete;

    // Notes keymap changes (ours or another client's) among the events read
    // from the connection; refreshKeymap() reads the keymap again after one.
    void notice(const xcb_generic_event_t& event);
    void refreshKeymap();

    // The modifier bits of the modifier keys held for the caller.
    unsigned heldBits() const { return modifiers_.heldBits(); }
    // Brings the modifier keys down to `bits` for the modifiers in `care`.
    void applyModifiers(unsigned bits, unsigned care = 15);
    // Presses the modifiers of `bits` that are not down; releases none.
    void addModifiers(unsigned bits) { applyModifiers(bits, bits); }

    void postKey(const Event& event, bool down);
    // Before a text is typed in chunks: borrows keycodes for all of it.
    void prepareText(const std::u16string& text);
    void postFlagsChanged(const Event& event);

    // The end of a request: the keymap is restored when due, the modifier
    // keys go back to those held, and held keys stop repeating.
    void endRequest();
    // Between requests: gives the keymap back when that is due. Returns when
    // to be called again, nothing when nothing is borrowed.
    std::optional<SteadyTime> idle();
    // Before the connection is closed for good: held keys stay down, but
    // their repeat is given back, and so is the keymap.
    void shutdown();

  private:
    void loadKeymap();
    void typeText(const std::u32string& text, unsigned bits);
    std::vector<Stroke> strokesFor(const std::u32string& text, text::LineBreaks& lineBreaks);
    void borrow(const std::vector<Keysym>& batch, SpareKeycodes::Waiting waiting);
    void waitForReaders(SteadyTime lastUse);
    void restoreKeymap();
    void recordBorrowed();
    void putBack(const BorrowedState& abandoned);
    void writeRows(const std::map<Keycode, std::vector<Keysym>>& rows);
    void holdWithoutRepeat();
    bool setAutorepeat(Keycode keycode, bool on);
    bool capsLockOn();
    int activeGroup();
    void releasePressed(Keycode keycode);
    void liftForeignState();
    void putBackForeignState();
    bool isPressed(Keycode keycode) const;

    std::shared_ptr<::x11::Connection> connection_;
    // XKB on a connection of its own: a client that uses XKB no longer gets
    // the core keymap notifications this one relies on.
    std::shared_ptr<::x11::Connection> xkb_;

    std::unique_ptr<BorrowedRecord> record_;
    Keymap keymap_;
    bool keymapStale_ = false;
    SpareKeycodes spare_;
    CpuStall stall_;  // sampled when borrowed keycodes are typed with
    std::map<Keycode, std::vector<Keysym>> originalRows_;  // of the spare keycodes in use
    ModifierKeys modifiers_;
    std::optional<bool> capsLock_;
    std::optional<int> group_;
    std::map<std::uint16_t, Keycode> pressedKeys_;  // virtual key code -> keycode down
    std::set<std::uint16_t> typedDowns_;  // key-downs of this request that typed their text
    std::set<Keycode> noRepeat_;          // held keys whose autorepeat is off for the while
    text::Utf16Decoder decoder_;
    text::LineBreaks lineBreaks_;
    // Lifted for the text of this request and put back at its end: the
    // modifier keys down that pokelet does not hold (the person's), and the
    // Caps Lock lock.
    bool foreignStateLifted_ = false;
    std::vector<Keycode> liftedModifiers_;
    bool capsLockLifted_ = false;
};

}  // namespace pokelet::x11
