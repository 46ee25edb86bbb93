// SPDX-License-Identifier: Apache-2.0
// Xephyr inside a test X server: unlike Xvfb it lets RandR change the size of
// its screen (xrandr -s). Stopped when the object goes away.
#pragma once

#include <string>

#include "tests/support/xvfb.h"

namespace x11_test {

class NestedServer : public test_support::DisplayServer {
  public:
    NestedServer(const std::string& hostDisplay, int width, int height)
        : DisplayServer("Xephyr",
                        {"-screen", std::to_string(width) + "x" + std::to_string(height),
                         "-resizeable", "-nolisten", "tcp", "-noreset"},
                        {"DISPLAY=" + hostDisplay}) {}
};

}  // namespace x11_test
