// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes through the Unicode text functions both helpers use. Bad
// UTF-8 must come out as U+FFFD, never as a crash, and the functions must
// agree with one another.
#include <cstddef>
#include <cstdint>
#include <string>

#include <unicode/utf8.h>

#include "common/text.h"
#include "fuzz/envelope_check.h"

namespace {

// U8_NEXT moves `at` past each sequence and sets `c` negative for an ill-formed one, including one
// cut short by the end. Empty text is valid, and so is text that holds U+FFFD itself.
bool validUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// The report carries the input that broke the rule, not the output.
void check(bool holds, const char* what, const std::string& text) {
    if (!holds) {
        fuzz::broken(what, text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) {
        return 0;
    }
    // The first byte splits the rest into two texts.
    const std::size_t split = size == 0 ? 0 : data[0] % size;
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::string a = all.substr(size == 0 ? 0 : 1, split);
    // For empty input split + 1 is past the end, where substr would throw.
    const std::string b = all.substr(std::min(size, split + 1));

    // The split may fall inside a multibyte sequence, so even valid input can yield bad UTF-8
    // here.
    for (const std::string& text : {a, b}) {
        const std::string lower = common::lowercased(text);
        const std::string trimmed = common::trimmedWhitespaceAndNewlines(text);
        const std::string trimmedSpaces = common::trimmedWhitespace(text);
        const std::string letters = common::lettersAndNumbersOnly(text);
        const std::string canonical = common::canonicalForm(text);
        for (const std::string* out : {&lower, &trimmed, &trimmedSpaces, &letters, &canonical}) {
            check(validUtf8(*out), "output is not valid UTF-8", text);
        }
        check(common::canonicallyEqual(text, canonical), "text differs from its canonical form",
              text);
        check(common::canonicallyEqual(text, text), "text differs from itself", text);
        check(common::hasCanonicalPrefix(text, text), "text is no prefix of itself", text);
        check(text.empty() || common::containsCanonically(text, text),
              "text does not contain itself", text);
        (void)common::toUtf16(text);
        (void)common::hasControlOrFormat(text);
        // A bad byte may come out as the three bytes of U+FFFD, so these rules hold only for valid
        // input.
        if (validUtf8(text)) {
            check(trimmed.size() <= text.size() && text.find(trimmed) != std::string::npos,
                  "trimmed text is not part of the text", text);
            const std::u16string utf16 = common::toUtf16(text);
            std::size_t scalars = 0;
            for (std::size_t i = 0; i < utf16.size(); ++i) {
                // Low surrogates are left out, so a pair counts once: U+1F600 is D83D DE00 and
                // adds 1.
                scalars += (utf16[i] & 0xFC00) == 0xDC00 ? 0 : 1;
            }
            check(common::scalarCount(text) == scalars, "scalar count disagrees with UTF-16", text);
        }
    }
    check(common::canonicallyEqual(a, b) == common::canonicallyEqual(b, a),
          "canonical equality is not symmetric", a + "|" + b);
    // The single U+00E9 and e followed by U+0301, for example, must be equal and share one form.
    check(common::canonicallyEqual(a, b) == (common::canonicalForm(a) == common::canonicalForm(b)),
          "canonical equality disagrees with canonical forms", a + "|" + b);
    return 0;
}
