// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/text_typist.h"

#include <algorithm>
#include <set>
#include <utility>

#include "pokelet/helper_error.h"
#include "pokelet/x11/xtest_input.h"
#include "x11/queries.h"

namespace pokelet::x11 {
namespace {

std::vector<Keysym> remapKeysymsOf(const std::vector<Stroke>& strokes) {
    std::vector<Keysym> remapKeysyms;
    remapKeysyms.reserve(strokes.size());
    for (const Stroke& s : strokes) {
        remapKeysyms.push_back(s.remapKeysym);
    }
    return remapKeysyms;
}

}  // namespace

TextTypist::TextTypist(std::shared_ptr<::x11::Connection> core, const XkbKeyboard& xkb,
                       KeymapSession& session, const HeldKeys& held, ModifierKeys& modifiers)
    : core_(std::move(core)), xkb_(xkb), session_(session), held_(held), modifiers_(modifiers) {}

std::u32string TextTypist::decodeAhead(std::u16string_view units) const {
    text::Utf16Decoder decoder = decoder_;
    return decoder.decode(units);
}

// The keyboard group in effect (0 for the first), whose keys type the
// characters the person would get.
int TextTypist::activeGroup() {
    if (!group_) {
        auto state = xkb_.state();
        group_ = state ? state->group : 0;
    }
    return *group_;
}

bool TextTypist::capsLockOn() {
    if (!capsLock_) {
        auto pointer = ::x11::queryPointer(*core_);
        capsLock_ = pointer && (pointer->mask & XCB_MOD_MASK_LOCK) != 0;
    }
    return *capsLock_;
}

bool TextTypist::groupChanged(bool ask) {
    auto state = ask ? xkb_.state() : std::nullopt;
    // The events that came before the answer are read after it.
    const bool changed = xkb_.groupChanged() || (state && group_ && state->group != *group_);
    if (state) {
        group_ = state->group;
    } else if (changed) {
        group_.reset();
    }
    return changed;
}

void TextTypist::assume(const KeyboardState& state) {
    group_ = state.group;
    capsLock_ = state.capsLocked;
}

void TextTypist::endRequest() {
    session_.endRequest();
    capsLock_.reset();
    group_.reset();
    lineBreaks_.reset();
}

std::optional<int> TextTypist::levelOnKey(Keycode keycode, const std::u32string& text) {
    if (text.size() != 1) {
        return std::nullopt;
    }
    const Keymap& keymap = session_.keymap();
    Keysym keysym = keysymForCodePoint(text[0]);
    int group = activeGroup();
    if (keysym == NoSymbol || !keymap.hasInGroup(keycode, keysym, group) ||
        (followsCapsLock(keymap, keycode, group) && capsLockOn())) {
        return std::nullopt;
    }
    return keymap.keysym(keycode, 2 * group) == keysym ? 0 : 1;
}

// The strokes that type `text`, in order. `lineBreaks` carries across
// calls: "\r\n" is one line break, even across two pieces.
std::vector<Stroke> TextTypist::strokesFor(const std::u32string& text,
                                           text::LineBreaks& lineBreaks) {
    const Keymap& keymap = session_.keymap();
    std::vector<Stroke> strokes;
    for (char32_t c : text) {
        if (lineBreaks.swallows(c)) {
            continue;
        }
        const int group = activeGroup();
        auto stroke = strokeFor(c, keymap, false, group);
        if (stroke && stroke->remapKeysym == NoSymbol &&
            followsCapsLock(keymap, stroke->keycode, group)) {
            if (capsLockOn()) {
                stroke = strokeFor(c, keymap, true, group);
            }
        }
        // A key that is held down cannot be pressed for a character without
        // being let go; its character goes through a spare keycode instead.
        // A character found on a keycode borrowed earlier is typed through
        // that borrowing, which must then outlive the character.
        if (stroke && stroke->remapKeysym == NoSymbol &&
            (held_.holds(stroke->keycode) || session_.spare().borrowed(stroke->keycode))) {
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
// piece.
void TextTypist::prepare(const std::u32string& characters) {
    text::LineBreaks lineBreaks = lineBreaks_;
    std::vector<Keysym> remapKeysyms = remapKeysymsOf(strokesFor(characters, lineBreaks));
    auto ends = batchEnds(remapKeysyms, session_.spare().capacity());
    if (ends.empty()) {
        return;
    }
    std::vector<Keysym> first(remapKeysyms.begin(),
                              remapKeysyms.begin() + static_cast<std::ptrdiff_t>(ends.front()));
    first.erase(std::remove(first.begin(), first.end(), NoSymbol), first.end());
    // A text whose characters all fit is borrowed for at once, waiting if it
    // must. A longer one reuses places in any case: here it takes only those
    // that need no wait, and each piece borrows the rest of what it needs, so
    // that a piece waits only for the places it reuses, not for the latest
    // of a whole batch.
    session_.borrow(
        first, ends.size() == 1 ? SpareKeycodes::Waiting::Allowed : SpareKeycodes::Waiting::Never);
}

// Characters without a key of their own go through spare keycodes, borrowed
// a batch at a time; the keymap goes back while pokelet is idle.
void TextTypist::type(const std::u32string& text, unsigned bits) {
    std::vector<Stroke> strokes = strokesFor(text, lineBreaks_);
    const std::size_t capacity = session_.spare().capacity();
    // Without a spare keycode a character the keymap lacks cannot be typed:
    // the request fails before any character of this text goes out, rather
    // than answering with characters missing.
    if (capacity == 0 && std::any_of(strokes.begin(), strokes.end(),
                                     [](const Stroke& s) { return s.remapKeysym != NoSymbol; })) {
        throw HelperError("event_create_failed");
    }
    std::size_t begin = 0;
    for (std::size_t end : batchEnds(remapKeysymsOf(strokes), capacity)) {
        std::vector<Keysym> ordered;
        for (std::size_t s = begin; s < end; ++s) {
            if (strokes[s].remapKeysym != NoSymbol) {
                ordered.push_back(strokes[s].remapKeysym);
            }
        }
        // A client that reads the keymap again after a change may take the
        // modifier state along with it, and then misses a Shift pressed
        // before the change: the Shift of a character goes up before the
        // keymap changes and down again after it.
        if (std::any_of(ordered.begin(), ordered.end(),
                        [this](Keysym k) { return !session_.spare().placeOf(k); })) {
            fakeKeys(*core_, modifiers_.adjustTo(withShiftAt(bits, 0)));
        }
        session_.borrow(ordered, SpareKeycodes::Waiting::Allowed);
        for (std::size_t s = begin; s < end; ++s) {
            const Stroke& stroke = strokes[s];
            Keycode keycode = stroke.keycode;
            int level = stroke.level;
            if (stroke.remapKeysym != NoSymbol) {
                auto place = session_.spare().placeOf(stroke.remapKeysym);
                keycode = place ? place->keycode : 0;
                level = place ? place->level : 0;
            }
            fakeKeys(*core_, modifiers_.adjustTo(withShiftAt(bits, level)));
            fakeKey(*core_, keycode, true);
            fakeKey(*core_, keycode, false);
        }
        session_.typedWith(std::set<Keysym>(ordered.begin(), ordered.end()));
        begin = end;
    }
}

}  // namespace pokelet::x11
