// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

// The fixture itself: a server comes up on its own display and answers.
TEST(Xvfb, StartsOnAFreeDisplayAndAnswers) {
    test_support::XvfbOptions options;
    options.width = 640;
    options.height = 480;
    test_support::Xvfb server(options);
    ASSERT_TRUE(server.running());
    auto result = test_support::runChild("/usr/bin/xdpyinfo", "", {"DISPLAY=" + server.display()});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find("640x480"), std::string::npos);
}
