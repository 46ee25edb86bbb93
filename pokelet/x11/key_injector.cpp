// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/key_injector.h"

#include <algorithm>
#include <array>
#include <thread>

#include "pokelet/helper_error.h"
#include "pokelet/x11/key_repeat.h"
#include "pokelet/x11/physical_key_map.h"
#include "pokelet/x11/xkb_key_syms.h"
#include "pokelet/x11/xtest_input.h"
#include "x11/queries.h"

namespace pokelet::x11 {

namespace {

// Keysym columns given to a spare keycode: both levels of both groups, so
// that neither Shift nor a group switch changes the character.
constexpr int RemapColumns = 4;

}  // namespace

KeyInjector::KeyInjector(std::shared_ptr<::x11::Connection> connection)
    : connection_(std::move(connection)) {
    xkb_ = ::x11::Connection::open();
    if (xkb_ && !useXkb(xkb_->get())) {
        xkb_.reset();
    }
    record_ = std::make_unique<BorrowedRecord>(connection_);
    putBack(record_->takeAbandoned());
    record_->claim();
    loadKeymap();
}

// What a pokelet that is gone left changed: its borrowed keycodes get their
// own rows again and its held keys their autorepeat.
void KeyInjector::putBack(const BorrowedState& abandoned) {
    for (const auto& [keycode, row] : abandoned.originalRows) {
        if (!row.empty() && row.size() <= 255) {
            xcb_change_keyboard_mapping(connection_->get(), 1, keycode,
                                        static_cast<std::uint8_t>(row.size()), row.data());
        }
    }
    for (Keycode keycode : abandoned.repeatOff) {
        setAutorepeat(keycode, true);
    }
    if (xkb_) {
        xkb_->sync();
    }
    connection_->sync();
}

void KeyInjector::notice(const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7f) != XCB_MAPPING_NOTIFY) {
        return;
    }
    const auto& m = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
    if (m.request == XCB_MAPPING_KEYBOARD) {
        keymapStale_ = true;
    }
}

void KeyInjector::refreshKeymap() {
    if (keymapStale_ && connection_->ok()) {
        loadKeymap();
    }
}

void KeyInjector::loadKeymap() {
    auto mapping = ::x11::readKeyboardMapping(*connection_);
    if (!mapping) {
        return;
    }
    keymap_ = Keymap(mapping->minKeycode, mapping->keysymsPerKeycode,
                     std::vector<Keysym>(mapping->keysyms.begin(), mapping->keysyms.end()));
    keymapStale_ = false;

    std::map<Keycode, unsigned> bitOfKeycode;
    for (int k = keymap_.minKeycode(); k <= keymap_.maxKeycode(); ++k) {
        if (unsigned bit = modifierBitOfKeysym(keymap_.keysym(static_cast<Keycode>(k), 0))) {
            bitOfKeycode[static_cast<Keycode>(k)] = bit;
        }
    }
    std::array<Keycode, 4> canonical{};
    const auto canonicalKeys = canonicalModifierKeys();
    for (std::size_t i = 0; i < canonicalKeys.size(); ++i) {
        canonical[i] = liveKeycode(canonicalKeys[i].key, keymap_);
        bitOfKeycode.emplace(canonical[i], canonicalKeys[i].bit);
    }
    modifiers_.setKeys(std::move(bitOfKeycode), canonical);
    spare_.setSpare(keymap_.spareKeycodes(standardKeycodes()));
}

void KeyInjector::applyModifiers(unsigned bits, unsigned care) {
    fakeKeys(*connection_, modifiers_.adjustTo(bits, care));
}

void KeyInjector::endRequest() {
    fakeKeys(*connection_, modifiers_.restore());
    putBackForeignState();
    holdWithoutRepeat();
    capsLock_.reset();
    group_.reset();
    lineBreaks_.reset();
    typedDowns_.clear();
}

// Text is typed as given whatever the person holds: before the first
// character of a request, the modifier keys down that pokelet does not hold
// are released and Caps Lock is unlocked (as `xdotool type --clearmodifiers`
// does); both come back at the end of the request.
void KeyInjector::liftForeignState() {
    if (foreignStateLifted_) {
        return;
    }
    foreignStateLifted_ = true;
    // Both questions go out before either answer is awaited: one wait for
    // the server instead of two.
    ::x11::Asked<xcb_query_keymap_cookie_t> askedKeys(connection_->get(),
                                                      xcb_query_keymap(connection_->get()));
    xcb_flush(connection_->get());
    if (xkb_) {
        auto state = keyboardState(xkb_->get(), askKeyboardState(xkb_->get()));
        group_ = state ? state->group : 0;
        capsLock_ = state && state->capsLocked;
    }
    if (xkb_ && capsLockOn()) {
        setCapsLockLocked(xkb_->get(), false);
        xkb_->sync();
        capsLockLifted_ = true;
        capsLock_ = false;
    }
    ::x11::Reply<xcb_query_keymap_reply_t> keys(
        xcb_query_keymap_reply(connection_->get(), askedKeys.take(), nullptr));
    if (!keys) {
        return;
    }
    for (int k = keymap_.minKeycode(); k <= keymap_.maxKeycode(); ++k) {
        auto keycode = static_cast<Keycode>(k);
        bool down = ((keys->keys[k / 8] >> (k % 8)) & 1) != 0;
        if (down && modifiers_.isModifier(keycode) && !modifiers_.isDown(keycode)) {
            fakeKey(*connection_, keycode, false);
            liftedModifiers_.push_back(keycode);
        }
    }
}

void KeyInjector::putBackForeignState() {
    for (Keycode k : liftedModifiers_) {
        fakeKey(*connection_, k, true);
    }
    liftedModifiers_.clear();
    if (capsLockLifted_) {
        // The typed keys reach the server before the lock comes back, and
        // the lock is back before the answer: the keyboard connection is
        // not the one whose requests the answer waits for.
        connection_->sync();
        setCapsLockLocked(xkb_->get(), true);
        xkb_->sync();
        capsLockLifted_ = false;
    }
    foreignStateLifted_ = false;
}

void KeyInjector::shutdown() {
    for (Keycode k : noRepeat_) {
        setAutorepeat(k, true);
    }
    noRepeat_.clear();
    if (auto due = spare_.restoreDue()) {
        xcb_flush(connection_->get());
        std::this_thread::sleep_until(*due);
        restoreKeymap();
    }
    recordBorrowed();
}

// A key that stays down between requests must not autorepeat as a key held
// on a keyboard does: its repeat is turned off until its release. Keys
// pressed and released within one request are not touched.
void KeyInjector::holdWithoutRepeat() {
    for (const auto& [virtualKeyCode, keycode] : pressedKeys_) {
        if (noRepeat_.count(keycode) == 0 && setAutorepeat(keycode, false)) {
            noRepeat_.insert(keycode);
            recordBorrowed();
        }
    }
}

bool KeyInjector::setAutorepeat(Keycode keycode, bool on) {
    if (!xkb_ || !setKeyRepeats(xkb_->get(), keycode, on)) {
        return false;
    }
    // The change goes over a connection of its own: it must have reached the
    // server before the answer does, or a client asking at once sees the old
    // setting.
    xkb_->sync();
    return true;
}

// The keyboard group in effect (0 for the first), whose keys type the
// characters the person would get; asked once per request.
int KeyInjector::activeGroup() {
    if (!group_) {
        std::optional<KeyboardState> state;
        if (xkb_) {
            state = keyboardState(xkb_->get(), askKeyboardState(xkb_->get()));
        }
        group_ = state ? state->group : 0;
    }
    return *group_;
}

// Whether Caps Lock is on; asked once per request.
bool KeyInjector::capsLockOn() {
    if (!capsLock_) {
        auto pointer = ::x11::queryPointer(*connection_);
        capsLock_ = pointer && (pointer->mask & XCB_MOD_MASK_LOCK) != 0;
    }
    return *capsLock_;
}

void KeyInjector::postFlagsChanged(const Event& event) {
    auto key = physicalKey(event.virtualKey);
    if (!key) {
        return;
    }
    fakeKeys(*connection_, modifiers_.flagsChanged(liveKeycode(*key, keymap_), event.keyDown));
}

// A key event. Without text it presses or releases the physical key. With
// text, a key-down delivers the text: when the text is the one character that
// the key itself types, by pressing the key (it stays down until its key-up);
// otherwise by typing the characters, and a key already down stays down. A
// key-up releases whatever its key-downs left pressed, except the key-up
// that comes with a key-down of the same request that typed its text.
//
// The server drops a press of a key that is down, so a key-down of a key
// that is down is sent as a release and a press, which is how X clients see
// an autorepeat. Key-ups leave the modifier keys alone: a release needs no
// modifier state, and changing it would press or release modifiers the
// caller holds.
void KeyInjector::postKey(const Event& event, bool down) {
    auto key = physicalKey(event.virtualKey);
    if (!key) {
        return;
    }
    Keycode keycode = liveKeycode(*key, keymap_);
    unsigned bits = bitsFromFlags(event.flags);
    auto pressed = pressedKeys_.find(event.virtualKey);
    if (!down) {
        // The key-up that pairs with a key-down of this request that typed
        // its text ("type" sends its chunks so) lets go of nothing.
        if (!event.unicodeText.empty() && typedDowns_.erase(event.virtualKey) != 0) {
            return;
        }
        if (pressed != pressedKeys_.end()) {
            releasePressed(pressed->second);
            pressedKeys_.erase(pressed);
        } else if (event.unicodeText.empty()) {
            // It may be down from an earlier process; releasing a key that
            // is up changes nothing.
            fakeKey(*connection_, keycode, false);
        }
        return;
    }
    std::optional<int> ownLevel = 0;
    if (!event.unicodeText.empty()) {
        ownLevel.reset();
        auto text = decoder_.decode(event.unicodeText);
        // A key already down is pressed again for its text only as the
        // repeat a key-down of a held key asks for; text otherwise ("type"
        // on the key code of a held key) is typed.
        bool free = pressed == pressedKeys_.end() || event.autorepeat != 0;
        if (text.size() == 1 && free) {
            Keysym keysym = keysymForCodePoint(text[0]);
            int group = activeGroup();
            if (keysym != NoSymbol && keymap_.hasInGroup(keycode, keysym, group) &&
                !(followsCapsLock(keymap_, keycode, group) && capsLockOn())) {
                ownLevel = keymap_.keysym(keycode, 2 * group) == keysym ? 0 : 1;
            }
        }
        if (!ownLevel) {
            typeText(text, bits);
            typedDowns_.insert(event.virtualKey);
            return;
        }
    }
    if (event.unicodeText.empty()) {
        applyModifiers(bits);
    } else {
        applyModifiers((bits & ~ModifierBit::Shift) | (*ownLevel ? ModifierBit::Shift : 0));
    }
    if (pressed != pressedKeys_.end()) {
        if (pressed->second == keycode) {
            fakeKey(*connection_, keycode, false);
        } else {
            releasePressed(pressed->second);
        }
    }
    fakeKey(*connection_, keycode, true);
    pressedKeys_[event.virtualKey] = keycode;
}

// Releases a key that a key-down left pressed, and gives it back its
// autorepeat when that was turned off while it was held.
void KeyInjector::releasePressed(Keycode keycode) {
    fakeKey(*connection_, keycode, false);
    if (noRepeat_.count(keycode) != 0) {
        setAutorepeat(keycode, true);
        noRepeat_.erase(keycode);
        recordBorrowed();
    }
}

bool KeyInjector::isPressed(Keycode keycode) const {
    for (const auto& [virtualKeyCode, down] : pressedKeys_) {
        if (down == keycode) {
            return true;
        }
    }
    return false;
}

// The strokes that type `text`, in order. `lineBreaks` carries across
// calls: "\r\n" is one line break, even across two chunks.
std::vector<Stroke> KeyInjector::strokesFor(const std::u32string& text,
                                            text::LineBreaks& lineBreaks) {
    std::vector<Stroke> strokes;
    for (char32_t c : text) {
        if (lineBreaks.swallows(c)) {
            continue;
        }
        const int group = activeGroup();
        auto stroke = strokeFor(c, keymap_, false, group);
        if (stroke && stroke->remapKeysym == NoSymbol &&
            followsCapsLock(keymap_, stroke->keycode, group)) {
            if (capsLockOn()) {
                stroke = strokeFor(c, keymap_, true, group);
            }
        }
        // A key that is held down cannot be pressed for a character without
        // being let go; its character goes through a spare keycode instead.
        // A character found on a keycode borrowed earlier is typed through
        // that borrowing, which must then outlive the character.
        if (stroke && stroke->remapKeysym == NoSymbol &&
            (isPressed(stroke->keycode) || spare_.borrowed(stroke->keycode))) {
            stroke->remapKeysym = keysymForCodePoint(c);
        }
        if (stroke) {
            strokes.push_back(*stroke);
        }
    }
    return strokes;
}

// Borrows spare keycodes for the characters of a whole text that the keymap
// lacks, as many as fit, in one change of the keymap rather than one per
// chunk.
void KeyInjector::prepareText(const std::u16string& text) {
    text::Utf16Decoder decoder = decoder_;
    std::u32string characters = decoder.decode(text);
    if (characters.empty()) {
        return;
    }
    liftForeignState();
    text::LineBreaks lineBreaks = lineBreaks_;
    std::vector<Keysym> remapKeysyms;
    for (const Stroke& s : strokesFor(characters, lineBreaks)) {
        remapKeysyms.push_back(s.remapKeysym);
    }
    auto ends = batchEnds(remapKeysyms, spare_.capacity());
    if (ends.empty()) {
        return;
    }
    std::vector<Keysym> first(remapKeysyms.begin(),
                              remapKeysyms.begin() + static_cast<std::ptrdiff_t>(ends.front()));
    first.erase(std::remove(first.begin(), first.end(), NoSymbol), first.end());
    // A text whose characters all fit is borrowed for at once, waiting if it
    // must. A longer one reuses places in any case: here it takes only those
    // that need no wait, and each chunk borrows the rest of what it needs, so
    // that a chunk waits only for the places it reuses, not for the latest
    // of a whole batch.
    borrow(first,
           ends.size() == 1 ? SpareKeycodes::Waiting::Allowed : SpareKeycodes::Waiting::Never);
}

// Gives every keysym of `batch` a place on a spare keycode, waiting first
// when a place must be taken from a keysym whose events clients may not
// have read yet.
void KeyInjector::borrow(const std::vector<Keysym>& batch, SpareKeycodes::Waiting waiting) {
    if (batch.empty()) {
        return;
    }
    SpareAssignment assignment = spare_.assign(batch, std::chrono::steady_clock::now(), waiting);
    if (assignment.rows.empty()) {
        return;
    }
    if (assignment.lastUse) {
        waitForReaders(*assignment.lastUse);
    }
    std::map<Keycode, std::vector<Keysym>> rows;
    std::map<Keycode, std::array<Keysym, 2>> levels;
    for (const auto& [keycode, spareRow] : assignment.rows) {
        originalRows_.try_emplace(keycode, keymap_.row(keycode));
        std::vector<Keysym> row(static_cast<std::size_t>(keymap_.width()), NoSymbol);
        for (std::size_t c = 0; c < row.size() && c < RemapColumns; ++c) {
            row[c] = spareRow[c % 2];
        }
        rows[keycode] = row;
        levels[keycode] = spareRow;
    }
    recordBorrowed();
    // One keymap change for all the keycodes where XKB is there to make it;
    // it must have reached the server before the keys typed with it.
    if (xkb_ && setTwoLevelKeys(xkb_->get(), levels)) {
        xkb_->sync();
        for (const auto& [keycode, row] : rows) {
            keymap_.setRow(keycode, row);
        }
    } else {
        writeRows(rows);
    }
}

// Waits until clients can have read the events of places last typed with at
// `lastUse`: the idle settle first, then as much longer as the machine was
// busy meanwhile.
void KeyInjector::waitForReaders(SteadyTime lastUse) {
    xcb_flush(connection_->get());
    std::this_thread::sleep_until(lastUse + IdleReuseSettle);
    auto now = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(reuseAllowedAt(lastUse, stall_.shareSince(lastUse, now)));
}

// Types characters with the modifiers `bits` (Shift as each character needs
// it). Characters without a key of their own go through spare keycodes,
// borrowed a batch at a time; the keymap goes back while pokelet is idle.
void KeyInjector::typeText(const std::u32string& text, unsigned bits) {
    liftForeignState();
    std::vector<Stroke> strokes = strokesFor(text, lineBreaks_);
    // Without a spare keycode a character the keymap lacks cannot be typed:
    // the request fails before any character of this text goes out, rather
    // than answering with characters missing.
    if (spare_.capacity() == 0 && std::any_of(strokes.begin(), strokes.end(), [](const Stroke& s) {
            return s.remapKeysym != NoSymbol;
        })) {
        throw HelperError("event_create_failed");
    }
    std::vector<Keysym> remapKeysyms;
    remapKeysyms.reserve(strokes.size());
    for (const Stroke& s : strokes) {
        remapKeysyms.push_back(s.remapKeysym);
    }
    std::size_t begin = 0;
    for (std::size_t end : batchEnds(remapKeysyms, spare_.capacity())) {
        std::vector<Keysym> ordered;
        for (std::size_t s = begin; s < end; ++s) {
            if (strokes[s].remapKeysym != NoSymbol) {
                ordered.push_back(strokes[s].remapKeysym);
            }
        }
        borrow(ordered, SpareKeycodes::Waiting::Allowed);
        const std::set<Keysym> batch(ordered.begin(), ordered.end());
        for (std::size_t s = begin; s < end; ++s) {
            const Stroke& stroke = strokes[s];
            Keycode keycode = stroke.keycode;
            int level = stroke.level;
            if (stroke.remapKeysym != NoSymbol) {
                auto place = spare_.placeOf(stroke.remapKeysym);
                keycode = place ? place->keycode : 0;
                level = place ? place->level : 0;
            }
            applyModifiers((bits & ~ModifierBit::Shift) | (level ? ModifierBit::Shift : 0));
            fakeKey(*connection_, keycode, true);
            fakeKey(*connection_, keycode, false);
        }
        if (!batch.empty()) {
            // The server has the events once the round trip is back; clients
            // read them from then on.
            connection_->sync();
            auto now = std::chrono::steady_clock::now();
            spare_.used(batch, now);
            stall_.mark(now);
        }
        begin = end;
    }
}

std::optional<SteadyTime> KeyInjector::idle() {
    auto due = spare_.restoreDue();
    if (!due || *due > std::chrono::steady_clock::now()) {
        return due;
    }
    restoreKeymap();
    return std::nullopt;
}

void KeyInjector::restoreKeymap() {
    std::map<Keycode, std::vector<Keysym>> rows;
    for (Keycode keycode : spare_.restore()) {
        rows[keycode] = originalRows_[keycode];
    }
    writeRows(rows);
    originalRows_.clear();
    recordBorrowed();
    // The keymap is back when this returns.
    connection_->sync();
}

// Writes keymap rows, one request per run of consecutive keycodes.
void KeyInjector::writeRows(const std::map<Keycode, std::vector<Keysym>>& rows) {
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
        xcb_change_keyboard_mapping(connection_->get(), static_cast<std::uint8_t>(count), first,
                                    width, syms.data());
    }
}

void KeyInjector::recordBorrowed() {
    record_->write(BorrowedState{originalRows_, noRepeat_});
}

}  // namespace pokelet::x11
