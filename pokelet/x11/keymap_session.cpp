// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/keymap_session.h"

#include <array>
#include <chrono>
#include <thread>
#include <utility>

#include "pokelet/helper_error.h"
#include "pokelet/x11/physical_key_map.h"
#include "x11/queries.h"

namespace pokelet::x11 {
namespace {

// Keysym columns given to a spare keycode: both levels of both groups, so
// that neither Shift nor a group switch changes the character.
constexpr int RemapColumns = 4;

// How often pokelet, between requests, looks whether the reading client has
// answered, while the keymap waits for that answer to go back.
constexpr auto ReaderPollPeriod = std::chrono::milliseconds(10);

// Whether a keycode's row in the server's keymap is still the one pokelet
// gave it: its first keysym is the one pokelet put there.
bool holdsOurs(const std::vector<Keysym>& liveRow, const SpareRow& ours) {
    return !liveRow.empty() && liveRow[0] == ours[0];
}

// A keymap row without the NoSymbol columns at its end, which the width of
// the keymap alone puts there.
std::vector<Keysym> trimmed(std::vector<Keysym> row) {
    while (!row.empty() && row.back() == NoSymbol) {
        row.pop_back();
    }
    return row;
}

Keymap keymapOf(const ::x11::KeyboardMapping& mapping) {
    return Keymap(mapping.minKeycode, mapping.keysymsPerKeycode,
                  std::vector<Keysym>(mapping.keysyms.begin(), mapping.keysyms.end()));
}

}  // namespace

KeymapSession::KeymapSession(std::shared_ptr<::x11::Connection> core, const XkbKeyboard& xkb,
                             BorrowedRecord& record)
    : core_(std::move(core)), xkb_(xkb), record_(record) {}

bool KeymapSession::load() {
    auto mapping = ::x11::readKeyboardMapping(*core_);
    if (!mapping) {
        return false;
    }
    keymap_ = keymapOf(*mapping);
    stale_ = false;
    firstChange_.reset();
    loseRemapped(keymap_);
    spare_.setSpare(keymap_.spareKeycodes(standardKeycodes()));
    return true;
}

void KeymapSession::loseRemapped(const Keymap& live) {
    std::vector<Keycode> remapped;
    for (const auto& [keycode, row] : spare_.borrowedRows()) {
        if (!holdsOurs(live.row(keycode), row)) {
            remapped.push_back(keycode);
        }
    }
    if (remapped.empty()) {
        return;
    }
    for (Keycode keycode : remapped) {
        spare_.lose(keycode);
        record_.changes().originalRows.erase(keycode);
        keymap_.setRow(keycode, live.row(keycode));
    }
    record_.write();
}

void KeymapSession::notice(const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7f) != XCB_MAPPING_NOTIFY) {
        return;
    }
    const auto& m = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
    if (m.request == XCB_MAPPING_KEYBOARD) {
        stale_ = true;
        if (!firstChange_) {
            firstChange_ = event.full_sequence;
        }
    }
}

bool KeymapSession::refresh() {
    return stale_ && core_->ok() && load();
}

bool KeymapSession::changedByOthersBefore(std::uint32_t lastStroke) {
    if (!stale_) {
        return false;
    }
    auto mapping = ::x11::readKeyboardMapping(*core_);
    if (!mapping) {
        return true;  // no knowing what the keys typed
    }
    const Keymap live = keymapOf(*mapping);
    bool changed =
        live.minKeycode() != keymap_.minKeycode() || live.maxKeycode() != keymap_.maxKeycode();
    const auto& borrowed = spare_.borrowedRows();
    for (int k = live.minKeycode(); !changed && k <= live.maxKeycode(); ++k) {
        auto keycode = static_cast<Keycode>(k);
        auto ours = borrowed.find(keycode);
        changed = ours != borrowed.end()
                      ? !holdsOurs(live.row(keycode), ours->second)
                      : trimmed(live.row(keycode)) != trimmed(keymap_.row(keycode));
    }
    if (!changed) {
        // Only pokelet's own borrowing changed it.
        stale_ = false;
        firstChange_.reset();
        return false;
    }
    // Sequence numbers wrap: the difference tells which came first.
    const bool afterLastStroke =
        firstChange_ && static_cast<std::int32_t>(*firstChange_ - lastStroke) >= 0;
    return !afterLastStroke;
}

void KeymapSession::borrow(const std::vector<Keysym>& batch, SpareKeycodes::Waiting waiting) {
    if (batch.empty()) {
        return;
    }
    // The places change only once the wait is over: a wait that fails
    // leaves them as the server has them.
    SpareKeycodes next = spare_;
    SpareAssignment assignment = next.assign(batch, std::chrono::steady_clock::now(), waiting);
    if (assignment.rows.empty()) {
        return;
    }
    if (assignment.lastUse) {
        waitForReaders(*assignment.lastUse);
    }
    spare_ = std::move(next);
    auto& originalRows = record_.changes().originalRows;
    std::map<Keycode, std::vector<Keysym>> rows;
    std::map<Keycode, std::array<Keysym, 2>> levels;
    for (const auto& [keycode, spareRow] : assignment.rows) {
        originalRows.try_emplace(keycode, keymap_.row(keycode));
        std::vector<Keysym> row(static_cast<std::size_t>(keymap_.width()), NoSymbol);
        for (std::size_t c = 0; c < row.size() && c < RemapColumns; ++c) {
            row[c] = spareRow[c % 2];
        }
        rows[keycode] = row;
        levels[keycode] = spareRow;
    }
    record_.write();
    // One keymap change for all the keycodes where XKB is there to make it;
    // it must have reached the server before the keys typed with it.
    if (xkb_.writeTwoLevelKeys(levels)) {
        for (const auto& [keycode, row] : rows) {
            keymap_.setRow(keycode, row);
        }
    } else {
        writeRows(rows);
    }
}

// The reading client's answer to a ping sent after those events, where it
// takes pings; otherwise the idle settle first, then as much longer as the
// machine was busy meanwhile.
void KeymapSession::waitForReaders(SteadyTime lastUse) {
    xcb_flush(core_->get());
    switch (pings_.await(lastUse, ReaderAnswerBound)) {
        case ReaderPing::Answer::Answered:
            return;
        case ReaderPing::Answer::Waiting:
            // A client that reads none of its events for so long would read
            // the next character with the keymap of a later one.
            throw HelperError("event_create_failed");
        case ReaderPing::Answer::NoReader:
            break;
    }
    std::this_thread::sleep_until(lastUse + IdleReuseSettle);
    auto now = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(reuseAllowedAt(lastUse, stall_.shareSince(lastUse, now)));
}

void KeymapSession::typedWith(const std::set<Keysym>& batch) {
    if (batch.empty()) {
        return;
    }
    // The server has the events once the round trip is back; clients read
    // them from then on.
    core_->sync();
    auto now = std::chrono::steady_clock::now();
    spare_.used(batch, now);
    stall_.mark(now);
    pings_.send(now);
}

// The keymap goes back RestoreSettleTime after the last events typed with
// it, and not before the reading client answered the ping sent after them
// (for ReaderAnswerBound at most: a client that long stopped loses those
// characters rather than get others).
std::optional<SteadyTime> KeymapSession::idle() {
    auto due = spare_.restoreDue();
    auto now = std::chrono::steady_clock::now();
    if (!due || *due > now) {
        return due;
    }
    const SteadyTime lastUse = *due - RestoreSettleTime;
    if (pings_.poll(lastUse) == ReaderPing::Answer::Waiting && now < lastUse + ReaderAnswerBound) {
        return now + ReaderPollPeriod;
    }
    pings_.stopWaiting();
    restore();
    return std::nullopt;
}

void KeymapSession::giveBack() {
    if (auto due = spare_.restoreDue()) {
        xcb_flush(core_->get());
        std::this_thread::sleep_until(*due);
        const SteadyTime lastUse = *due - RestoreSettleTime;
        auto left = lastUse + ReaderAnswerBound - std::chrono::steady_clock::now();
        if (left > SteadyTime::duration::zero()) {
            pings_.await(lastUse, std::chrono::ceil<std::chrono::milliseconds>(left));
        }
        pings_.stopWaiting();
        restore();
    }
}

// Only keycodes that still hold what pokelet gave them get their rows back;
// the server's keymap is read first, as another client may have changed it
// since the last change pokelet read.
void KeymapSession::restore() {
    if (auto mapping = ::x11::readKeyboardMapping(*core_)) {
        loseRemapped(keymapOf(*mapping));
    }
    auto& originalRows = record_.changes().originalRows;
    std::map<Keycode, std::vector<Keysym>> rows;
    for (Keycode keycode : spare_.restore()) {
        rows[keycode] = originalRows[keycode];
    }
    writeRows(rows);
    originalRows.clear();
    record_.write();
    // The keymap is back when this returns.
    core_->sync();
}

// Writes keymap rows, one request per run of consecutive keycodes.
void KeymapSession::writeRows(const std::map<Keycode, std::vector<Keysym>>& rows) {
    auto width = static_cast<std::uint8_t>(keymap_.width());
    auto it = rows.begin();
    while (it != rows.end()) {
        Keycode first = it->first;
        std::vector<xcb_keysym_t> syms;
        int count = 0;
        while (it != rows.end() && it->first == first + count) {
            syms.insert(syms.end(), it->second.begin(), it->second.end());
            keymap_.setRow(it->first, it->second);
            ++count;
            ++it;
        }
        xcb_change_keyboard_mapping(core_->get(), static_cast<std::uint8_t>(count), first, width,
                                    syms.data());
    }
}

}  // namespace pokelet::x11
