#include "pokelet/x11/physical_key_map.h"

#include <array>

namespace pokelet::x11 {
namespace {

constexpr std::uint64_t ShiftFlag = 0x20000;
constexpr std::uint64_t ControlFlag = 0x40000;
constexpr std::uint64_t OptionFlag = 0x80000;
constexpr std::uint64_t CommandFlag = 0x100000;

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
    if (flags & ShiftFlag)
        bits |= ModifierBit::Shift;
    if (flags & ControlFlag)
        bits |= ModifierBit::Control;
    if (flags & OptionFlag)
        bits |= ModifierBit::Option;
    if (flags & CommandFlag)
        bits |= ModifierBit::Command;
    return bits;
}

std::uint64_t flagsFromBits(unsigned bits) {
    std::uint64_t flags = 0;
    if (bits & ModifierBit::Shift)
        flags |= ShiftFlag;
    if (bits & ModifierBit::Control)
        flags |= ControlFlag;
    if (bits & ModifierBit::Option)
        flags |= OptionFlag;
    if (bits & ModifierBit::Command)
        flags |= CommandFlag;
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
