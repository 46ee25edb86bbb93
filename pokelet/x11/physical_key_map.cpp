// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/physical_key_map.h"

namespace pokelet::x11 {
namespace {

// Joins the fixed key table with a live keymap: the table gives a key's standard keycode and US
// keysym, and liveKeycode() follows that keysym to where the keymap has it now. modifierKeycodes()
// combines the scan of a keymap with the canonical keys, and its result holds only for the keymap
// passed in, so it has to be built again after a keymap change.
PhysicalKey keyOfRow(const PhysicalKeyRow& row) {
    return PhysicalKey{row.virtualKey, static_cast<Keycode>(row.xKeycode), row.usKeysym};
}

// X servers put Meta on the Alt keys; it stands for option like Alt does.
constexpr Keysym kMetaLeft = 0xffe7;
constexpr Keysym kMetaRight = 0xffe8;

}  // namespace

unsigned modifierBitOfKeysym(Keysym keysym) {
    if (keysym == kMetaLeft || keysym == kMetaRight) {
        return ModifierBit::Option;
    }
    for (const PhysicalKeyRow& row : kPhysicalKeyRows) {
        if (row.modifierBit != ModifierBit::None && row.usKeysym == keysym) {
            return static_cast<unsigned>(row.modifierBit);
        }
    }
    return 0;
}

std::optional<PhysicalKey> physicalKey(std::uint16_t virtualKey) {
    if (const PhysicalKeyRow* row = physicalKeyRowOf(virtualKey)) {
        return keyOfRow(*row);
    }
    return std::nullopt;
}

std::vector<Keycode> standardKeycodes() {
    std::vector<Keycode> out;
    for (const PhysicalKeyRow& row : kPhysicalKeyRows) {
        out.push_back(static_cast<Keycode>(row.xKeycode));
    }
    return out;
}

std::array<CanonicalModifier, 4> canonicalModifierKeys() {
    std::array<CanonicalModifier, 4> out{};
    // The array and the loop need exactly as many modifier rows as there are slots; another row
    // stops the build here instead of being left out.
    static_assert(std::size(kModifierRows) == out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const ModifierRow& modifier = kModifierRows[i];
        out[i] = {static_cast<unsigned>(modifier.bit),
                  keyOfRow(physicalKeyRow(modifier.canonicalKey))};
    }
    return out;
}

Keycode liveKeycode(const PhysicalKey& key, const Keymap& keymap) {
    // A key without a US keysym has nothing to search for. The standard keycode is tried before
    // find(), so a keysym that sits on several keycodes does not move the key away from its usual
    // place.
    if (key.usKeysym == NoSymbol || keymap.hasInGroup(key.standardKeycode, key.usKeysym)) {
        return key.standardKeycode;
    }
    if (auto found = keymap.find(key.usKeysym)) {
        return found->keycode;
    }
    return key.standardKeycode;
}

ModifierKeycodes modifierKeycodes(const Keymap& keymap) {
    ModifierKeycodes out;
    // The counter is an int because X keycodes have 8 bits: with a maximum of 255, an 8-bit
    // counter would wrap to 0 and the loop would not end.
    for (int k = keymap.minKeycode(); k <= keymap.maxKeycode(); ++k) {
        if (unsigned bit = modifierBitOfKeysym(keymap.keysym(static_cast<Keycode>(k), 0))) {
            out.bitOfKeycode[static_cast<Keycode>(k)] = bit;
        }
    }
    const auto canonicalKeys = canonicalModifierKeys();
    for (std::size_t i = 0; i < canonicalKeys.size(); ++i) {
        out.canonical[i] = liveKeycode(canonicalKeys[i].key, keymap);
        // emplace() adds only a keycode that the scan above gave no bit, such as a standard
        // keycode that liveKeycode() kept because the keymap has the keysym nowhere. An entry
        // already there stays as it is.
        out.bitOfKeycode.emplace(out.canonical[i], canonicalKeys[i].bit);
    }
    return out;
}

}  // namespace pokelet::x11
