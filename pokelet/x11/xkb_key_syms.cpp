// SPDX-License-Identifier: Apache-2.0
#include "pokelet/x11/xkb_key_syms.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "x11/reply.h"
#include "x11/xkb.h"

namespace pokelet::x11 {
namespace {

// The canonical key type of two levels, the second with Shift; XKB keeps the
// four canonical types at the start of every keymap.
constexpr std::uint8_t TwoLevelType = 1;

// Appends one key's entry of a key-syms list: its header, then its keysyms.
void appendKey(std::vector<std::uint8_t>& out, const xcb_xkb_key_sym_map_t& header,
               const xcb_keysym_t* syms) {
    const auto* h = reinterpret_cast<const std::uint8_t*>(&header);
    out.insert(out.end(), h, h + sizeof header);
    const auto* s = reinterpret_cast<const std::uint8_t*>(syms);
    out.insert(out.end(), s, s + header.nSyms * sizeof(xcb_keysym_t));
}

}  // namespace

bool setTwoLevelKeys(xcb_connection_t* xkb,
                     const std::map<std::uint8_t, std::array<std::uint32_t, 2>>& keys) {
    if (keys.empty()) {
        return true;
    }
    const std::uint8_t first = keys.begin()->first;
    const auto count = static_cast<std::uint8_t>(keys.rbegin()->first - first + 1);
    ::x11::Reply<xcb_xkb_get_map_reply_t> reply(xcb_xkb_get_map_reply(
        xkb,
        xcb_xkb_get_map(xkb, XCB_XKB_ID_USE_CORE_KBD, 0, XCB_XKB_MAP_PART_KEY_SYMS, 0, 0, first,
                        count, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        nullptr));
    if (!reply || reply->firstKeySym != first || reply->nKeySyms != count) {
        return false;
    }
    xcb_xkb_get_map_map_t map{};
    xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(reply.get()), reply->nTypes, reply->nKeySyms,
                               reply->nKeyActions, reply->totalActions, reply->totalKeyBehaviors,
                               reply->virtualMods, reply->totalKeyExplicit, reply->totalModMapKeys,
                               reply->totalVModMapKeys, reply->present, &map);
    std::vector<std::uint8_t> list;
    std::size_t totalSyms = 0;
    auto current = xcb_xkb_get_map_map_syms_rtrn_iterator(reply.get(), &map);
    for (int k = 0; k < count; ++k, xcb_xkb_key_sym_map_next(&current)) {
        if (current.rem <= 0) {
            return false;
        }
        auto keycode = static_cast<std::uint8_t>(first + k);
        auto wanted = keys.find(keycode);
        if (wanted == keys.end()) {
            // Written back as it is.
            appendKey(list, *current.data, xcb_xkb_key_sym_map_syms(current.data));
            totalSyms += current.data->nSyms;
            continue;
        }
        const auto& [plain, shifted] = wanted->second;
        xcb_xkb_key_sym_map_t header{};
        if (plain != XCB_NO_SYMBOL || shifted != XCB_NO_SYMBOL) {
            std::memset(header.kt_index, TwoLevelType, sizeof header.kt_index);
            header.groupInfo = 1;  // one group; other groups wrap onto it
            header.width = 2;
            header.nSyms = 2;
        }
        const xcb_keysym_t syms[2] = {plain, shifted};
        appendKey(list, header, syms);
        totalSyms += header.nSyms;
    }
    // The list is the request's values as they go on the wire: key-syms
    // entries of 4-byte multiples, nothing else present.
    xcb_xkb_set_map(xkb, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_SYMS, 0, reply->minKeyCode,
                    reply->maxKeyCode, 0, 0, first, count, static_cast<std::uint16_t>(totalSyms), 0,
                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, list.data());
    return true;
}

}  // namespace pokelet::x11
