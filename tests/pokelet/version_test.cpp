// SPDX-License-Identifier: Apache-2.0
// pokelet's "version" op: what it answers, and that it touches nothing.
#include <gtest/gtest.h>

#include "tests/pokelet/harness.h"

namespace {

using namespace pokelet_test;

TEST(Version, NamesTheProgramReleaseRevisionAndBackendWithoutPosting) {
    Harness h;
    h.held.heldButtons = {"left"};
    EXPECT_EQ(h.call(R"({"id":"v","op":"version","remote":true})"),
              (json{{"id", "v"},
                    {"ok", true},
                    {"data",
                     {{"program", "pokelet"},
                      {"version", PROJECT_VERSION_TEXT},
                      {"protocolRevision", 2},
                      {"backend", "fake"}}}}));
    EXPECT_EQ(h.platform.eventsAndPauses(), std::vector<LogEntry>{});
    EXPECT_EQ(h.held.heldButtons, std::vector<std::string>{"left"});
}

}  // namespace
