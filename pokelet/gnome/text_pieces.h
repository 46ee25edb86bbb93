// SPDX-License-Identifier: Apache-2.0
// A piece of typed text as the GNOME backend sends it: line breaks and tabs
// as keys (so that an entry acts on Return as it does on a keyboard), the
// characters between them as one run that the input method commits whole or
// that keysyms type one by one.
// Private to pokelet/gnome and its tests.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pokelet/text/typed_text.h"

namespace pokelet::gnome {

struct TextPiece {
    std::string utf8;                    // the run's characters; empty for a key
    std::vector<std::uint32_t> keysyms;  // one per character, or the key's one
    bool operator==(const TextPiece&) const = default;
};

// The pieces of decoded characters, line breaks already folded; control
// characters other than line breaks and tabs type nothing.
std::vector<TextPiece> textPieces(std::u32string_view characters);

// Whether keysyms alone type every character of `piece` on a keymap that
// reaches `reachable`.
bool keysymsType(const TextPiece& piece, const std::set<std::uint32_t>& reachable);

// Typed text in chunks: a surrogate pair or a "\r\n" may span two, so this
// lives for one whole text.
class TextChunks {
  public:
    std::vector<TextPiece> pieces(std::u16string_view chunk);

  private:
    text::Utf16Decoder decoder_;
    text::LineBreaks lineBreaks_;
};

}  // namespace pokelet::gnome
