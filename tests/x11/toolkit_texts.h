// SPDX-License-Identifier: Apache-2.0
// The texts the toolkit tests type.
#pragma once

#include <string>

namespace toolkit_texts {

inline const std::string greekAlphabet = "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩαβγδεζηθικλμνξοπρστυφχψω";

// 500 characters, 133 of them distinct: ASCII with and without Shift,
// accented Latin, Greek, Cyrillic, CJK and currency signs.
inline const std::string mixedParagraph =
    "Zürich: \"Ça va?\" — naïve café, señor Müller; 日本語のテキスト, 100 € "
    "& 50 £. Ελληνικά: αβγδε ΑΒΓΔΕ! Quand-même, l'été à Kraków (Łódź) "
    "était déjà frais. 中文字符测试: 你好世界, 汉字与标点。 Español: ¿Dónde está "
    "él? ¡Ñandú! Русский текст: Съешь же ещё этих мягких булок. Čeština: "
    "Příliš žluťoučký kůň. Zürich: \"Ça va?\" — naïve café, señor Müller; "
    "日本語のテキスト, 100 € & 50 £. Ελληνικά: αβγδε ΑΒΓΔΕ! Quand-même, l'été "
    "à Kraków (Łódź) était déjà frais. 中文字符测试: 你好世界, 汉字与标点。 Español: "
    "¿Dónde está él? ¡Ñandú! Русский текст: Съешь же ещ";

}  // namespace toolkit_texts
