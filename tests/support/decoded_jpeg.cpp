// SPDX-License-Identifier: Apache-2.0
#include "tests/support/decoded_jpeg.h"

#include <turbojpeg.h>

#include <cstdlib>
#include <sstream>

namespace test_support {

// Turns base64 text into RGB pixels and compares colours with a tolerance. The text becomes JPEG
// bytes first; TurboJPEG then reads the header, which gives the size of the pixel buffer, before
// it decompresses into that buffer. The comparison takes packed colours in the form that
// Picture::at returns.
std::vector<std::uint8_t> fromBase64(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) {
            continue;
        }
        // Six bits enter per character and a byte leaves once eight are waiting: "TW" gives 19 and
        // 22, so 12 bits, of which the top eight are 77 ('M') and four stay. Fewer than eight bits
        // left at the end are dropped.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return out;
}

Picture decode(const std::string& base64) {
    std::vector<std::uint8_t> jpeg = fromBase64(base64);
    Picture p;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &p.width, &p.height, &subsampling,
                            &colorspace) == 0) {
        p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
        // Pitch 0 means rows of width * 3 bytes without padding, the layout Picture::at relies on.
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), p.rgb.data(), p.width, 0, p.height,
                          TJPF_RGB, 0) != 0) {
            // Clears the dimensions taken from the header too.
            p = {};
        }
    }
    tjDestroy(handle);
    return p;
}

::testing::AssertionResult looksLike(std::uint32_t got, std::uint32_t want) {
    for (int shift : {0, 8, 16}) {
        int a = static_cast<int>((got >> shift) & 0xff),
            b = static_cast<int>((want >> shift) & 0xff);
        // Each channel is judged alone: 0x80 against 0xa8 differs by 40 and passes, 0xa9 fails.
        if (std::abs(a - b) > 40) {
            std::ostringstream text;
            text << std::hex << "got 0x" << got << ", want about 0x" << want;
            return ::testing::AssertionFailure() << text.str();
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace test_support
