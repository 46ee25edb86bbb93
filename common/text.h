// SPDX-License-Identifier: Apache-2.0
// Unicode text facilities on ICU. Strings are UTF-8 unless the name says
// UTF-16; invalid UTF-8 is read with U+FFFD in place of bad bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Unicode default lower-case mapping, the same in every locale.
std::string lowercased(std::string_view text);

// Trims white space and line breaks at both ends: general category Z, tab,
// U+000A to U+000D and U+0085.
std::string trimmedWhitespaceAndNewlines(std::string_view text);

// Trims white space at both ends: space separators (Zs) and tab; line breaks
// stay.
std::string trimmedWhitespace(std::string_view text);

// Keeps the user-perceived characters (grapheme clusters) whose first code
// point is Alphabetic or has a numeric type; drops every other one.
std::string lettersAndNumbersOnly(std::string_view text);

// Canonical decomposition (NFD), so that byte comparisons, prefix and
// substring tests treat canonically equivalent text as equal.
std::string canonicalForm(std::string_view text);

// Tests on canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);
bool hasCanonicalPrefix(std::string_view text, std::string_view prefix);
bool containsCanonically(std::string_view text, std::string_view part);

// UTF-16 conversion; invalid UTF-8 becomes U+FFFD.
std::u16string toUtf16(std::string_view text);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t scalarCount(std::string_view text);

// True when some code point is a control (Cc) or format (Cf) character.
bool hasControlOrFormat(std::string_view text);

}  // namespace common
