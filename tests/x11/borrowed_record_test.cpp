// SPDX-License-Identifier: Apache-2.0
// The record of what pokelet borrowed, as it is stored on the server.
#include <gtest/gtest.h>

#include "pokelet/x11/borrowed_record.h"

namespace {

using namespace pokelet::x11;

TEST(BorrowedRecord, ReadsBackWhatWasWrittenAndRefusesWhatIsMalformed) {
    const BorrowedState states[] = {
        {},
        {{{93, {0, 0, 0, 0}}}, {}},
        {{{8, {0x61, 0x41}}, {120, {}}}, {38, 50}},
    };
    for (const auto& state : states) {
        EXPECT_EQ(decodeBorrowed(encodeBorrowed(state)), state);
    }
    const std::vector<std::uint32_t> malformed[] = {
        {1},              // an entry cut short
        {2, 256},         // no such keycode
        {1, 8, 3, 0, 0},  // fewer keysyms than it counts
        {7, 8},           // an unknown entry
    };
    for (const auto& words : malformed) {
        EXPECT_FALSE(decodeBorrowed(words));
    }
}

}  // namespace
