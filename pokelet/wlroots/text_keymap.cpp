// SPDX-License-Identifier: Apache-2.0
#include "pokelet/wlroots/text_keymap.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "pokelet/keyboard/physical_keys.h"

namespace pokelet::wlroots {

namespace {

// Keycodes 208 to 239 of the evdev keycodes (media and launcher keys): named
// <I208>..<I239>, below 256 so that Xwayland's clients receive them too.
constexpr std::uint32_t kFirstPoolKeycode = 208;
constexpr std::uint32_t kLastPoolKeycode = 239;
constexpr std::uint32_t kEvdevOffset = 8;

constexpr std::uint32_t kEnterCode = 28;  // KEY_ENTER
constexpr std::uint32_t kTabCode = 15;    // KEY_TAB

bool usedByPhysicalKey(std::uint32_t keycode) {
    return std::any_of(std::begin(kPhysicalKeyRows), std::end(kPhysicalKeyRows),
                       [&](const PhysicalKeyRow& row) {
                           return static_cast<std::uint32_t>(row.xKeycode) == keycode;
                       });
}

}  // namespace

std::vector<std::uint32_t> textKeyPool() {
    std::vector<std::uint32_t> pool;
    for (std::uint32_t k = kFirstPoolKeycode; k <= kLastPoolKeycode; ++k) {
        if (!usedByPhysicalKey(k)) {
            pool.push_back(k - kEvdevOffset);
        }
    }
    return pool;
}

void XkbKeymapUnref::operator()(xkb_keymap* keymap) const {
    xkb_keymap_unref(keymap);
}

std::optional<TextKeymap> keymapWithKeysyms(xkb_context* context,
                                            const std::map<std::uint32_t, std::uint32_t>& keysyms) {
    std::string source =
        "xkb_keymap {\n"
        "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
        "  xkb_types { include \"complete\" };\n"
        "  xkb_compat { include \"complete\" };\n"
        "  xkb_symbols {\n"
        "    include \"pc+us+inet(evdev)\"\n";
    for (const auto& [code, keysym] : keysyms) {
        char name[64];
        if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0) {
            continue;
        }
        source += "    replace key <I" + std::to_string(code + kEvdevOffset) +
                  "> { type = \"ONE_LEVEL\", symbols[Group1] = [ " + name + " ] };\n";
    }
    source += "  };\n};\n";
    TextKeymap result;
    result.keymap.reset(xkb_keymap_new_from_string(
        context, source.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!result.keymap) {
        return std::nullopt;
    }
    char* text = xkb_keymap_get_as_string(result.keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == nullptr) {
        return std::nullopt;
    }
    result.text = text;
    std::free(text);
    return result;
}

std::vector<TextBatch> textBatches(const std::vector<std::uint32_t>& keysyms) {
    static const std::vector<std::uint32_t> pool = textKeyPool();
    std::vector<TextBatch> batches;
    std::map<std::uint32_t, std::uint32_t> codeOfKeysym;
    for (std::uint32_t keysym : keysyms) {
        if (keysym == XKB_KEY_Return) {
            if (batches.empty()) {
                batches.emplace_back();
            }
            batches.back().strokes.push_back({kEnterCode, 0});
            continue;
        }
        if (keysym == XKB_KEY_Tab) {
            if (batches.empty()) {
                batches.emplace_back();
            }
            batches.back().strokes.push_back({kTabCode, 0});
            continue;
        }
        auto known = codeOfKeysym.find(keysym);
        if (known == codeOfKeysym.end()) {
            if (batches.empty() || batches.back().keysyms.size() == pool.size()) {
                batches.emplace_back();
                codeOfKeysym.clear();
            }
            std::uint32_t code = pool[batches.back().keysyms.size()];
            batches.back().keysyms[code] = keysym;
            known = codeOfKeysym.emplace(keysym, code).first;
        }
        batches.back().strokes.push_back({known->second, keysym});
    }
    return batches;
}

}  // namespace pokelet::wlroots
