// SPDX-License-Identifier: Apache-2.0
#include "common/text.h"

#include <gtest/gtest.h>

namespace {

// Holds the text helpers to Unicode rules, with short literals whose results differ from what
// plain byte handling would give. Tables of input and expected output cover trimming and
// filtering; single checks cover case mapping, canonical comparison, UTF-16 conversion and control
// characters. The tests share no state and can run in any order.
TEST(Text, LowercasingIsTheDefaultMappingInEveryLocale) {
    EXPECT_EQ(common::lowercased("COM.Bitwarden.ÉÑ"), "com.bitwarden.éñ");
    // Turkish dotted capital I follows the default mapping, not a locale's.
    EXPECT_EQ(common::lowercased("\u0130"), "i\u0307");
    EXPECT_EQ(common::lowercased("I"), "i");
}

TEST(Text, TheTwoTrimmingSetsDiffer) {
    struct Case {
        const char* input;
        const char* withNewlines;
        const char* spacesAndTabs;
    };
    // U+0085 and U+000B count as newlines here, so the narrower set leaves them in place. Space
    // inside the text stays with both sets.
    const Case cases[] = {
        {" \tab\t ", "ab", "ab"},
        {"\nab\r\n", "ab", "\nab\r\n"},
        {"\u00a0ab\u2003", "ab", "ab"},              // Zs on both sides
        {"\u2028ab\u2029", "ab", "\u2028ab\u2029"},  // Zl, Zp: only the first set
        {"\u0085ab\u000b", "ab", "\u0085ab\u000b"},
        {"a b", "a b", "a b"},
        {"   ", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::trimmedWhitespaceAndNewlines(c.input), c.withNewlines) << c.input;
        EXPECT_EQ(common::trimmedWhitespace(c.input), c.spacesAndTabs) << c.input;
    }
}

TEST(Text, KeepsLetterAndNumberCharactersWithTheirMarks) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"keychain access", "keychainaccess"},       {"1password 8", "1password8"},
        {"contrasen\u0303as!", "contrasen\u0303as"},  // the mark stays with its n
        {"a\u00bd\u2167b", "a\u00bd\u2167b"},         // ½ and Ⅷ have numeric types
        {"x-y_z.\u2014\U0001F600", "xyz"},           {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::lettersAndNumbersOnly(c.input), c.expected) << c.input;
    }
}

TEST(Text, ComparisonsTreatCanonicallyEquivalentTextAsEqual) {
    // U+00F1 and n followed by U+0303 are different bytes for the same character, so a byte
    // comparison would fail here.
    EXPECT_TRUE(common::canonicallyEqual("contrase\u00f1as", "contrasen\u0303as"));
    EXPECT_FALSE(common::canonicallyEqual("a", "A"));
    EXPECT_TRUE(common::containsCanonically("micontrasen\u0303as2", "contrase\u00f1as"));
    // Equivalence does not drop accents: n with a tilde is not a plain n.
    EXPECT_FALSE(common::containsCanonically("contrase\u00f1as", "contrasenas"));
    EXPECT_TRUE(common::hasCanonicalPrefix("\u00e9t\u00e9", "e\u0301"));
}

TEST(Text, Utf16AndScalarsAndControlCharacters) {
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(common::toUtf16("a\U0001F600"), (std::u16string{u'a', 0xD83D, 0xDE00}));
    // The combining accent counts by itself, and the emoji counts once although it takes two
    // UTF-16 units.
    EXPECT_EQ(common::scalarCount("e\u0301\U0001F600"), 3u);
    EXPECT_TRUE(common::hasControlOrFormat("a\tb"));
    EXPECT_TRUE(common::hasControlOrFormat("a\u200db"));  // zero-width joiner, Cf
    EXPECT_FALSE(common::hasControlOrFormat("ab \u00e9"));
}

}  // namespace
