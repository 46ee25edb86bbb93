// SPDX-License-Identifier: Apache-2.0
#include "pokelet/wlroots/virtual_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "pokelet/keyboard/physical_keys.h"
#include "pokelet/text/keysyms.h"
#include "pokelet/wlroots/event_time.h"
#include "pokelet/wlroots/text_keymap.h"
#include "wayland/protocols/virtual-keyboard-unstable-v1-client.h"

namespace pokelet::wlroots {

std::vector<std::uint32_t> TypedKeysyms::of(std::u16string_view piece) {
    std::vector<std::uint32_t> keysyms;
    for (char32_t c : decoder_.decode(piece)) {
        // "\r\n" is one line break, even across two pieces of a request.
        if (lineBreaks_.swallows(c)) {
            continue;
        }
        if (auto keysym = text::keysymForCodePoint(c); keysym != 0) {
            keysyms.push_back(keysym);
        }
    }
    return keysyms;
}

void XkbContextUnref::operator()(xkb_context* context) const {
    xkb_context_unref(context);
}

XkbContext newXkbContext() {
    return XkbContext(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
}

VirtualKeyboard::VirtualKeyboard(::wayland::Session& session,
                                 zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat,
                                 xkb_context* context)
    : session_(session),
      context_(context),
      keyboard_(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat)) {}

bool VirtualKeyboard::uploadKeymap(const std::map<std::uint32_t, std::uint32_t>& keysyms) {
    auto keymap = keymapWithKeysyms(context_, keysyms);
    if (!keymap) {
        return false;
    }
    const std::string& text = keymap->text;
    const std::size_t size = text.size() + 1;  // with the terminating NUL
    int fd = memfd_create("pokelet-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool written = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                   pwrite(fd, text.c_str(), size, 0) == static_cast<ssize_t>(size);
    if (written) {
        zwp_virtual_keyboard_v1_keymap(keyboard_.get(), WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<std::uint32_t>(size));
        // The compositor works out a new keymap's modifiers from the keys
        // held, which loses what is locked: the state goes again after it.
        if (!state_) {
            state_.emplace(keymap->keymap.get());
        }
        sendModifiers();
        // The descriptor is duplicated into the message at once.
        session_.flush();
    }
    close(fd);
    return written;
}

void VirtualKeyboard::key(std::uint32_t evdevCode, bool down) {
    zwp_virtual_keyboard_v1_key(
        keyboard_.get(), eventTime(), evdevCode,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (down) {
        pressed_.insert(evdevCode);
    } else {
        pressed_.erase(evdevCode);
    }
    if (state_) {
        state_->key(evdevCode, down);
        if (state_->masks() != sent_) {
            sendModifiers();
        }
    }
}

void VirtualKeyboard::sendModifiers() {
    sent_ = state_ ? state_->masks() : ModifierMasks{};
    zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), sent_.depressed, sent_.latched, sent_.locked,
                                      sent_.group);
}

unsigned VirtualKeyboard::heldBits() const {
    return modifierBitsOfEvdevKeys(pressed_);
}

void VirtualKeyboard::addModifiers(std::uint64_t flags) {
    for (std::uint32_t code : modifierKeysToAdd(flags, heldBits())) {
        key(code, true);
        addedModifierKeys_.push_back(code);
    }
}

void VirtualKeyboard::releaseAddedModifiers() {
    for (std::uint32_t code : addedModifierKeys_) {
        key(code, false);
    }
    addedModifierKeys_.clear();
}

void VirtualKeyboard::type(const std::vector<std::uint32_t>& keysyms) {
    for (const TextBatch& batch : textBatches(keysyms)) {
        if (!batch.keysyms.empty() && !uploadKeymap(batch.keysyms)) {
            return;
        }
        for (const TextStroke& stroke : batch.strokes) {
            key(stroke.evdevCode, true);
            key(stroke.evdevCode, false);
        }
    }
}

}  // namespace pokelet::wlroots
