// SPDX-License-Identifier: Apache-2.0
// The capture line written directly is the envelope the loop would serialise.
#include "peerlet/response_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/base64.h"
#include "common/json_lines.h"

namespace peerlet {
namespace {

// Builds the expected line the general way. nlohmann::json keeps members sorted by key, so data
// comes before id in the text whatever the order here, and the direct writer has to match that.
// The line break belongs to the line.
std::string serialised(std::int64_t id, const CapturedImage& image) {
    const nlohmann::json envelope{{"id", id},
                                  {"ok", true},
                                  {"data",
                                   {{"jpeg", common::base64(image.jpeg.data(), image.jpeg.size())},
                                    {"width", image.width},
                                    {"height", image.height}}}};
    return common::serialize(envelope) + "\n";
}

TEST(CaptureLineTest, IsTheSerialisedEnvelopeByteForByte) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> jpeg;
        std::int64_t id;
        int width, height;
    };
    std::vector<std::uint8_t> everyByte(256);
    // The counter is an int because an 8-bit one would wrap to 0 and never reach 256.
    for (int i = 0; i < 256; ++i) {
        everyByte[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    // The sizes cover each remainder after division by three, since that decides the padding. Six
    // bytes of 0xFF encode to eight solidus characters, so every digit is escaped. 00 0F FF FC
    // encodes to AA///A==, with one solidus in the padded group. The id 9007199254740993 has no
    // exact double, so it would come out wrong if it were written through one.
    const Case cases[] = {
        {"no bytes", {}, 1, 1, 1},
        {"one byte: two padding characters", {0xFF}, 12, 1920, 1080},
        {"two bytes: one padding character", {0xFF, 0xD8}, 9007199254740993, 7, 3},
        {"three bytes: no padding", {0xFF, 0xD8, 0xFF}, 2, 100, 56},
        {"only solidus digits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 3, 1, 1},
        {"solidus in the padded tail", {0x00, 0x0F, 0xFF, 0xFC}, 4, 2, 2},
        {"every byte value", everyByte, 9223372036854775807, 1440, 810},
    };
    // One writer serves all the cases, so a length or a byte left over from an earlier line would
    // show up in a later one.
    CaptureLineWriter writer;
    // Large first, so that later lines reuse a buffer with stale bytes in it.
    std::vector<std::uint8_t> large(100001);
    for (std::size_t i = 0; i < large.size(); ++i) {
        // The multiplication comes before the shift, and the cast keeps the low eight bits, which
        // gives varied bytes that are the same on each run.
        large[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    }
    EXPECT_EQ(writer.line(5, {large, 1920, 1080}), serialised(5, {large, 1920, 1080}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CapturedImage image{c.jpeg, c.width, c.height};
        EXPECT_EQ(writer.line(c.id, image), serialised(c.id, image));
    }
}

TEST(CaptureLineTest, EscapedBase64IsBase64WithEverySolidusEscaped) {
    // Sizes 0 to 63 take in the empty input and all three padding lengths many times over.
    for (std::size_t size = 0; size < 64; ++size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            // The first byte is always 0xFF, so each input that is not empty starts with a solidus
            // to escape. The values go down to 66 at most and do not wrap.
            bytes[i] = static_cast<std::uint8_t>(0xFF - i * 3);
        }
        std::string plain = common::base64(bytes.data(), size);
        std::string want;
        for (char ch : plain) {
            want += ch == '/' ? std::string("\\/") : std::string(1, ch);
        }
        // The buffer must have its full bound before the call, since the function writes through a
        // bare pointer and cannot grow it. It returns the position after the last character
        // written, and the resize cuts the unused rest.
        std::string got(common::base64JsonEscapedBound(size), '\0');
        got.resize(static_cast<std::size_t>(
            common::base64JsonEscapedInto(got.data(), bytes.data(), size) - got.data()));
        EXPECT_EQ(got, want) << size << " bytes";
    }
}

}  // namespace
}  // namespace peerlet
