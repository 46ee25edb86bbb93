// SPDX-License-Identifier: Apache-2.0
#include "text.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace common {

namespace {

// Offers Unicode operations on UTF-8 text by converting it to ICU's UTF-16 strings, working there,
// and converting back where text is returned. Indices into those strings count UTF-16 units, so
// the loops that look at code points step with moveIndex32 to keep surrogate pairs whole. Both
// trimming functions share one template and differ only in their predicate. The canonical tests
// normalise both sides first and then compare plain bytes.
icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Tab, U+000A to U+000D and U+0085 are control characters in Unicode, not category Z, so they have
// to be listed by hand.
bool isZOrNewline(UChar32 c) {
    return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 ||
           (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

bool isSpaceOrTab(UChar32 c) {
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

template <typename Pred>
std::string trimmed(std::string_view text, Pred trim) {
    icu::UnicodeString s = fromUtf8(text);
    int32_t begin = 0;
    int32_t end = s.length();
    while (begin < end && trim(s.char32At(begin))) {
        begin = s.moveIndex32(begin, 1);
    }
    // Text made up wholly of trimmed characters leaves begin equal to end, so this loop is skipped
    // and the result is empty.
    while (end > begin) {
        int32_t prev = s.moveIndex32(end, -1);
        if (!trim(s.char32At(prev))) {
            break;
        }
        end = prev;
    }
    return toUtf8(s.tempSubStringBetween(begin, end));
}

// The instance belongs to ICU and must not be deleted.
const icu::Normalizer2& nfd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return *n;  // ICU's built-in data always has NFD
}

}  // namespace

std::string lowercased(std::string_view text) {
    icu::UnicodeString s = fromUtf8(text);
    // The root locale keeps "I" becoming "i"; Turkish rules would give a dotless letter.
    s.toLower(icu::Locale::getRoot());
    return toUtf8(s);
}

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
    return trimmed(text, isZOrNewline);
}

std::string trimmedWhitespace(std::string_view text) {
    return trimmed(text, isSpaceOrTab);
}

std::string lettersAndNumbersOnly(std::string_view text) {
    icu::UnicodeString s = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> graphemes(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return {};
    }
    // The iterator works on `s` itself, so `s` must stay alive and unchanged until the loop ends.
    graphemes->setText(s);
    icu::UnicodeString kept;
    int32_t start = graphemes->first();
    for (int32_t end = graphemes->next(); end != icu::BreakIterator::DONE;
         start = end, end = graphemes->next()) {
        // The first code point decides for the whole cluster: "e" followed by U+0301 is kept with
        // its accent, while an accent standing alone at the start is judged by itself.
        UChar32 first = s.char32At(start);
        if (u_hasBinaryProperty(first, UCHAR_ALPHABETIC) ||
            u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
            kept.append(s, start, end - start);
        }
    }
    return toUtf8(kept);
}

std::string canonicalForm(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = nfd().normalize(fromUtf8(text), status);
    // If normalising fails, the input comes back unchanged, and the tests below then compare it as
    // it is.
    return U_SUCCESS(status) ? toUtf8(out) : std::string(text);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    return canonicalForm(a) == canonicalForm(b);
}

// Matching is by code point after decomposition, not by whole character: the prefix "e" matches a
// text starting with U+00E9, which decomposes to "e" and U+0301.
bool hasCanonicalPrefix(std::string_view text, std::string_view prefix) {
    return canonicalForm(text).starts_with(canonicalForm(prefix));
}

bool containsCanonically(std::string_view text, std::string_view part) {
    return canonicalForm(text).find(canonicalForm(part)) != std::string::npos;
}

std::u16string toUtf16(std::string_view text) {
    icu::UnicodeString s = fromUtf8(text);
    // The explicit length keeps embedded U+0000 and needs no terminator in ICU's buffer.
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()),
                          static_cast<std::size_t>(s.length()));
}

std::size_t scalarCount(std::string_view text) {
    return static_cast<std::size_t>(fromUtf8(text).countChar32());
}

// Format characters include the zero-width joiner U+200D, so emoji sequences joined with it also
// give true.
bool hasControlOrFormat(std::string_view text) {
    icu::UnicodeString s = fromUtf8(text);
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        int8_t type = u_charType(s.char32At(i));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) {
            return true;
        }
    }
    return false;
}

}  // namespace common
