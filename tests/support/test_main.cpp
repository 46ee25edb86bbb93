// SPDX-License-Identifier: Apache-2.0
// The main of every test program: off the caller's desktop, then the tests.
#include <gtest/gtest.h>

#include "tests/support/isolation.h"

int main(int argc, char** argv) {
    test_support::leaveTheDesktop();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
