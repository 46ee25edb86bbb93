// SPDX-License-Identifier: Apache-2.0
#include "base64.h"

#include <array>

namespace common {

namespace {

// Encodes bytes as base64 in two forms: a plain padded string, or text written straight into the
// caller's buffer with the solidus escaped for JSON. Both read three bytes as one 24-bit number,
// cut it into four sextets, and then treat one or two left-over bytes separately. The position of
// a character here is its sextet's value; the escaped form uses a table derived from this one at
// compile time.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each sextet as it is written inside an escaped JSON string: two bytes, of
// which `length` count. Writing both always and advancing by the length
// keeps the loop free of a branch on the one character that grows.
struct EscapedDigit {
    char text[2];
    std::uint8_t length;
};

constexpr std::array<EscapedDigit, 64> escapedDigits() {
    std::array<EscapedDigit, 64> digits{};
    for (std::size_t i = 0; i < 64; ++i) {
        digits[i] = kAlphabet[i] == '/' ? EscapedDigit{{'\\', '/'}, 2}
                                        : EscapedDigit{{kAlphabet[i], '\0'}, 1};
    }
    return digits;
}

constexpr std::array<EscapedDigit, 64> kEscapedDigits = escapedDigits();

// Stores two bytes even when it advances by one, so the buffer needs room for both. The spare byte
// is overwritten by whatever is written next.
inline char* putEscaped(char* o, std::uint32_t sextet) {
    const EscapedDigit& d = kEscapedDigits[sextet];
    o[0] = d.text[0];
    o[1] = d.text[1];
    return o + d.length;
}

}  // namespace

std::string base64(const std::uint8_t* data, std::size_t size) {
    // The length is rounded up to whole groups, and the "=" filling is the padding, so the tail
    // writes only its digits. Four bytes give 8 characters, the last two left as "==".
    std::string out((size + 2) / 3 * 4, '=');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        std::uint32_t v =
            (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    if (i < size) {
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        if (i + 1 < size) {
            v |= std::uint32_t{data[i + 1]} << 8;
        }
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (i + 1 < size) {
            o[2] = kAlphabet[(v >> 6) & 63];
        }
    }
    return out;
}

// The buffer must hold base64JsonEscapedBound(size) bytes, and no terminating null is added. Three
// bytes of 0xff become four escaped solidi, 8 bytes, which is the whole bound.
char* base64JsonEscapedInto(char* o, const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        std::uint32_t v =
            (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        o = putEscaped(o, v >> 18);
        o = putEscaped(o, (v >> 12) & 63);
        o = putEscaped(o, (v >> 6) & 63);
        o = putEscaped(o, v & 63);
    }
    if (i < size) {
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        // Two left-over bytes make three digits and one "=", a single one makes two digits and two
        // "=".
        const bool two = i + 1 < size;
        if (two) {
            v |= std::uint32_t{data[i + 1]} << 8;
        }
        o = putEscaped(o, v >> 18);
        o = putEscaped(o, (v >> 12) & 63);
        if (two) {
            o = putEscaped(o, (v >> 6) & 63);
        } else {
            *o++ = '=';
        }
        *o++ = '=';
    }
    return o;
}

}  // namespace common
