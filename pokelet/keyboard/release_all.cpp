// SPDX-License-Identifier: Apache-2.0
#include "pokelet/keyboard/release_all.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "pokelet/guards.h"
#include "pokelet/helper_error.h"
#include "pokelet/keyboard/key_event.h"
#include "pokelet/keyboard/key_tables.h"
#include "pokelet/keyboard/modifiers.h"
#include "pokelet/pointer.h"
#include "pokelet/posting.h"
#include "pokelet/readers.h"

namespace pokelet {

namespace {

// A list of names; a member that is not an array of strings counts as empty.
std::vector<std::string> names(const Json* value) {
    std::vector<std::string> result;
    if (value == nullptr || !value->is_array()) {
        return result;
    }
    for (const Json& element : *value) {
        if (!element.is_string()) {
            // Names already collected are dropped too: ["KeyA", 5] gives an empty list, not KeyA.
            return {};
        }
        result.push_back(element.get<std::string>());
    }
    return result;
}

}  // namespace

void releaseAll(const Json& request, InputPlatform& platform, HeldState& held) {
    const KeyTables& tables = keyTables();

    // Held keys keep the text of their key-down; named keys carry none.
    std::map<std::uint16_t, std::string> keys = held.heldKeys;
    for (const std::string& name : names(member(request, "codes"))) {
        auto physical = tables.physicalCodes.find(name);
        if (physical == tables.physicalCodes.end()) {
            throw HelperError("unsupported_code");
        }
        if (modifierBitOf(physical->second) != 0) {
            // Modifiers go into the held set itself, not a local copy, because modifierEvent works
            // on that set and takes the flags of each release from what remains in it.
            held.heldModifiers.insert(physical->second);
        } else {
            // emplace leaves an existing entry alone, so naming a key that is already held does
            // not blank the text its key-up must carry.
            keys.emplace(physical->second, std::string());
        }
    }
    for (const std::string& name : names(member(request, "keys"))) {
        if (auto code = tables.keyCodes.find(name); code != tables.keyCodes.end()) {
            keys.emplace(code->second, std::string());
        } else if (auto flag = tables.modifierFlags.find(name);
                   flag != tables.modifierFlags.end()) {
            // A modifier name leads only to an event flag, so the key is found by comparing flags.
            // That gives the canonical key; a right-hand key that is not held has to be named in
            // "codes".
            for (const auto& [bit, canonicalCode] : tables.canonicalModifiers) {
                if ((maskFlags(bit) & flag->second) != 0) {
                    held.heldModifiers.insert(canonicalCode);
                }
            }
        } else {
            throw HelperError("invalid_keys");
        }
    }
    // A set, so a button that is both held and named is released once.
    std::set<std::string> buttons(held.heldButtons.begin(), held.heldButtons.end());
    for (const std::string& name : names(member(request, "buttons"))) {
        if (!buttonNamed(name)) {
            throw HelperError("invalid_button");
        }
        buttons.insert(name);
    }

    // Unknown names have raised by now, even when nothing is held.
    if (keys.empty() && buttons.empty() && held.heldModifiers.empty()) {
        return;
    }
    RequestSource source = requireInput(platform);
    // Button events need a position; Point{} is used when the platform reports none.
    const Point pointer = platform.pointerLocation().value_or(Point{});

    // Buttons by name, keys by code, then modifier keys by code; no pauses.
    for (const std::string& name : buttons) {
        // The dereference needs a known button name. Names from the request were checked above;
        // those in heldButtons must already be valid.
        const ButtonInfo info = *buttonNamed(name);
        post(platform, platform.createMouseEvent(source.get(), info.upType, pointer, info.button));
    }
    for (const auto& [code, text] : keys) {
        // Key-ups are sent with modifier bits 0, although held modifier keys are released only
        // afterwards.
        keyboardEvent(platform, source.get(), code, false, text, 0, false);
    }
    // modifierEvent erases from heldModifiers, which would invalidate the iterator of a loop over
    // the set itself, so the loop walks a copy.
    const std::vector<std::uint16_t> modifiers(held.heldModifiers.begin(),
                                               held.heldModifiers.end());
    for (std::uint16_t code : modifiers) {
        modifierEvent(platform, source.get(), held, code, false);
    }

    // Reached only when no release raised. After a failure heldKeys and heldButtons still list
    // their entries, so another call tries them again.
    held.heldKeys.clear();
    held.heldButtons.clear();
    held.heldModifiers.clear();
}

void releaseAtExit(InputPlatform& platform, HeldState& held) noexcept {
    try {
        if (platform.heldInputLost()) {
            held = HeldState{};
        }
        releaseAll(Json::object(), platform, held);
    } catch (...) {
        held = HeldState{};
    }
}

}  // namespace pokelet
