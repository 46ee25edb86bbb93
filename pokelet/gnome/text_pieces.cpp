// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/text_pieces.h"

#include <unicode/utf8.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>

#include "pokelet/text/keysyms.h"

namespace pokelet::gnome {

namespace {

// Splits typed text into pieces for the GNOME backend: Return and Tab become pieces of their own,
// and the characters between them gather into runs holding both UTF-8 and keysyms. TextChunks
// decodes UTF-16 and folds line breaks before handing over to textPieces. Its decoder and
// line-break state carry over between calls, so chunks must arrive in order.
bool isKey(text::Keysym keysym) {
    return keysym == XKB_KEY_Return || keysym == XKB_KEY_Tab;
}

// The macro does not validate `c`; it writes one to four bytes and advances `length`, so U+20AC
// adds three.
void appendUtf8(std::string& out, char32_t c) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
    out.append(bytes, static_cast<std::size_t>(length));
}

}  // namespace

std::vector<TextPiece> textPieces(std::u32string_view characters) {
    std::vector<TextPiece> pieces;
    bool inRun = false;
    for (char32_t c : characters) {
        const text::Keysym keysym = text::keysymForCodePoint(c);
        if (isKey(keysym)) {
            pieces.push_back(TextPiece{{}, {keysym}});
            // The next character starts a new piece: "a\tb" gives a run, a key and a run.
            inRun = false;
            continue;
        }
        if (keysym == text::NoSymbol) {
            // Leaves inRun alone, so characters on either side of a dropped one share a run.
            continue;  // control characters type nothing, as on every backend
        }
        if (!inRun) {
            pieces.emplace_back();
            inRun = true;
        }
        appendUtf8(pieces.back().utf8, c);
        pieces.back().keysyms.push_back(keysym);
    }
    return pieces;
}

bool keysymsType(const TextPiece& piece, const std::set<std::uint32_t>& reachable) {
    return std::all_of(piece.keysyms.begin(), piece.keysyms.end(),
                       [&](std::uint32_t k) { return reachable.count(k) != 0; });
}

std::vector<TextPiece> TextChunks::pieces(std::u16string_view chunk) {
    std::u32string kept;
    for (char32_t c : decoder_.decode(chunk)) {
        if (!lineBreaks_.swallows(c)) {
            kept.push_back(c);
        }
    }
    return textPieces(kept);
}

}  // namespace pokelet::gnome
