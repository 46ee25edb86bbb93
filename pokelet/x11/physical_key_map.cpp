#include "pokelet/x11/physical_key_map.h"

#include <array>

#include "pokelet/platform.h"

namespace pokelet::x11 {
namespace {

struct Row {
    std::uint16_t virtualKeyCode;
    int keycode;
    Keysym keysym;
};

constexpr Row rows[] = {
#define PHYSICAL_KEY(codeName, virtualKeyCode, xKeycode, usKeysym) \
    {virtualKeyCode, xKeycode, usKeysym},
#include "pokelet/keyboard/physical_keys.def"
#undef PHYSICAL_KEY
};

}  // namespace

unsigned bitsFromFlags(std::uint64_t flags) {
    unsigned bits = 0;
    if (flags & EventFlag::Shift)
        bits |= ModifierBit::Shift;
    if (flags & EventFlag::Control)
        bits |= ModifierBit::Control;
    if (flags & EventFlag::Alternate)
        bits |= ModifierBit::Option;
    if (flags & EventFlag::Command)
        bits |= ModifierBit::Command;
    return bits;
}

std::uint64_t flagsFromBits(unsigned bits) {
    std::uint64_t flags = 0;
    if (bits & ModifierBit::Shift)
        flags |= EventFlag::Shift;
    if (bits & ModifierBit::Control)
        flags |= EventFlag::Control;
    if (bits & ModifierBit::Option)
        flags |= EventFlag::Alternate;
    if (bits & ModifierBit::Command)
        flags |= EventFlag::Command;
    return flags;
}

unsigned modifierBitOfKeysym(Keysym keysym) {
    switch (keysym) {
        case 0xffe1:  // Shift_L
        case 0xffe2:  // Shift_R
            return ModifierBit::Shift;
        case 0xffe3:  // Control_L
        case 0xffe4:  // Control_R
            return ModifierBit::Control;
        case 0xffe7:  // Meta_L
        case 0xffe8:  // Meta_R
        case 0xffe9:  // Alt_L
        case 0xffea:  // Alt_R
            return ModifierBit::Option;
        case 0xffeb:  // Super_L
        case 0xffec:  // Super_R
            return ModifierBit::Command;
        default:
            return 0;
    }
}

std::optional<PhysicalKey> physicalKey(std::uint16_t virtualKeyCode) {
    for (const auto& r : rows) {
        if (r.virtualKeyCode == virtualKeyCode) {
            return PhysicalKey{r.virtualKeyCode, static_cast<Keycode>(r.keycode), r.keysym};
        }
    }
    return std::nullopt;
}

std::vector<Keycode> standardKeycodes() {
    std::vector<Keycode> out;
    for (const auto& r : rows) {
        out.push_back(static_cast<Keycode>(r.keycode));
    }
    return out;
}

Keycode liveKeycode(const PhysicalKey& key, const Keymap& keymap) {
    if (key.usKeysym == NoSymbol || keymap.hasOnFirstGroup(key.standardKeycode, key.usKeysym)) {
        return key.standardKeycode;
    }
    if (auto found = keymap.find(key.usKeysym)) {
        return found->keycode;
    }
    return key.standardKeycode;
}

}  // namespace pokelet::x11
