// From macOS virtual key codes to X keycodes, through the list of physical
// keys, checked against the live keymap.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pokelet/x11/keymap.h"

namespace pokelet::x11 {

// Modifier bits as the port's flags use them: shift, control, option, command.
namespace ModifierBit {
inline constexpr unsigned Shift = 1;
inline constexpr unsigned Control = 2;
inline constexpr unsigned Option = 4;
inline constexpr unsigned Command = 8;
}  // namespace ModifierBit

// Event flags <-> modifier bits.
unsigned bitsFromFlags(std::uint64_t flags);
std::uint64_t flagsFromBits(unsigned bits);

// The modifier bit that a modifier keysym stands for (Shift, Control, Alt or
// Meta as option, Super as command); 0 for any other keysym.
unsigned modifierBitOfKeysym(Keysym keysym);

struct PhysicalKey {
    std::uint16_t virtualKeyCode = 0;
    Keycode standardKeycode = 0;  // of the standard evdev keymap
    Keysym usKeysym = NoSymbol;
};

// The row for a virtual key code, or nothing for a key the list lacks.
std::optional<PhysicalKey> physicalKey(std::uint16_t virtualKeyCode);

// Every keycode of the list, for keeping them out of the spare pool.
std::vector<Keycode> standardKeycodes();

// The keycode to press for a physical key on this keymap: the standard
// keycode when it carries the key's keysym (or the keymap has the keysym
// nowhere), else the keycode where the keymap puts that keysym.
Keycode liveKeycode(const PhysicalKey& key, const Keymap& keymap);

}  // namespace pokelet::x11
