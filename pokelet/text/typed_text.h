// SPDX-License-Identifier: Apache-2.0
// Typed text as it arrives, in pieces: UTF-16 to characters, and the line
// breaks among them. Both carry state from one piece to the next.
#pragma once

#include <string>
#include <string_view>

namespace pokelet::text {

// UTF-16 to code points across several pieces of text: a high surrogate at
// the end of one piece waits for the low surrogate at the start of the next.
// Unpaired surrogates are dropped.
class Utf16Decoder {
  public:
    std::u32string decode(std::u16string_view units);

  private:
    char16_t pendingHigh_ = 0;
};

// "\r\n" types one line break, as "\r" or "\n" alone does, even when the
// two arrive in separate pieces.
class LineBreaks {
  public:
    // Whether `c`, the next character of the text, is the "\n" of a "\r\n"
    // and so types nothing.
    bool swallows(char32_t c) {
        const bool lineFeedAfterReturn = c == U'\n' && afterCarriageReturn_;
        afterCarriageReturn_ = c == U'\r';
        return lineFeedAfterReturn;
    }
    // A new text begins.
    void reset() { afterCarriageReturn_ = false; }

  private:
    bool afterCarriageReturn_ = false;  // the last character was "\r"
};

}  // namespace pokelet::text
