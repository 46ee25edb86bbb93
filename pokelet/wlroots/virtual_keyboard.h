// SPDX-License-Identifier: Apache-2.0
// The seat's virtual keyboard (the virtual-keyboard protocol) with a keymap
// of its own built by libxkbcommon: keys by evdev code, the modifiers it
// holds (and the modifier state it sends with them), and text typed on keys
// whose keymap carries the text's characters.
// Private to pokelet/wlroots.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "pokelet/keyboard/physical_keys.h"
#include "pokelet/text/typed_text.h"
#include "pokelet/wlroots/keyboard_state.h"
#include "wayland/proxy.h"
#include "wayland/session.h"

struct xkb_context;

namespace pokelet::wlroots {

// Typed text as keysyms, piece by piece: a surrogate pair or a "\r\n" may
// span two pieces, so this outlives any one keyboard.
class TypedKeysyms {
  public:
    // The keysyms of the characters that have one.
    std::vector<std::uint32_t> of(std::u16string_view piece);

  private:
    text::Utf16Decoder decoder_;
    text::LineBreaks lineBreaks_;
};

// libxkbcommon's context, one for every keyboard of the process.
struct XkbContextUnref {
    void operator()(xkb_context* context) const;
};
using XkbContext = std::unique_ptr<xkb_context, XkbContextUnref>;
XkbContext newXkbContext();

class VirtualKeyboard {
  public:
    // A keyboard without a keymap until the first uploadKeymap.
    VirtualKeyboard(::wayland::Session& session, zwp_virtual_keyboard_manager_v1* manager,
                    wl_seat* seat, xkb_context* context);

    // Hands the compositor the keymap with `keysyms` (evdev code -> keysym)
    // on keys of the text pool, then the modifier state; false when it
    // cannot be built or written.
    bool uploadKeymap(const std::map<std::uint32_t, std::uint32_t>& keysyms);
    // A key press or release, and the modifier state after it where it
    // changed.
    void key(std::uint32_t evdevCode, bool down);
    // The modifier bits of the keys held down.
    unsigned heldBits() const;
    // The modifiers of `flags` that are not down go down until
    // releaseAddedModifiers; those down stay down.
    void addModifiers(std::uint64_t flags);
    void releaseAddedModifiers();
    // Presses and releases a key for each keysym, with one keymap per batch;
    // stops where a keymap cannot be uploaded.
    void type(const std::vector<std::uint32_t>& keysyms);

  private:
    void sendModifiers();

    ::wayland::Session& session_;
    xkb_context* context_;
    ::wayland::Owned<zwp_virtual_keyboard_v1> keyboard_;
    std::set<std::uint32_t> pressed_;  // evdev codes this keyboard holds down
    std::vector<std::uint32_t> addedModifierKeys_;
    std::optional<KeyboardState> state_;  // from the first keymap on
    ModifierMasks sent_;                  // the modifier state the compositor has
};

}  // namespace pokelet::wlroots
