// SPDX-License-Identifier: Apache-2.0
// Keeps tests off the desktop they are started from. No test reaches the
// caller's X display, Wayland compositor or login session: a test that needs
// a display starts its own and names it, and the lock state never comes from
// the machine's logind.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// Clears the desktop's variables from this process's environment and points
// the system bus where nothing listens. Every test program runs it first.
void leaveTheDesktop();

// This process's environment without the desktop's variables, then `extra`
// applied in order: "NAME=value" sets a variable, a bare "NAME" removes it.
std::vector<std::string> environmentWithout(const std::vector<std::string>& extra);

}  // namespace test_support
