// SPDX-License-Identifier: Apache-2.0
#include "common/base64.h"

#include <gtest/gtest.h>

namespace {

// Checks the base64 encoder against fixed pairs for each padding length, then against one long
// input for line breaks.
TEST(Base64, EncodesTheRfc4648Vectors) {
    // The last row reaches the end of the alphabet: its sextets are 63, 63, 59 and 61, hence
    // "//79".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(common::base64(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()), out);
    }
}

TEST(Base64, LongInputHasNoLineBreaks) {
    std::string in(1000, 'x');
    auto out = common::base64(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
    // 1000 bytes make 334 groups of three, the last one padded, and 334 * 4 = 1336.
    EXPECT_EQ(out.size(), 1336u);
    EXPECT_EQ(out.find('\n'), std::string::npos);
}

}  // namespace
