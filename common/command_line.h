// SPDX-License-Identifier: Apache-2.0
// The command line of both helpers: without arguments a helper serves
// requests; "--help" and "--version" answer on standard output instead, and
// any other argument is refused on standard error.
#pragma once

#include <optional>
#include <string_view>

namespace common {

struct ProgramIdentity {
    std::string_view name;     // "peerlet"
    std::string_view summary;  // one line: what the program is for
};

// Reads main's arguments. Nothing when there are none: the program serves
// requests. Otherwise it writes the answer and returns the status to exit
// with: "--help" (a usage text) and "--version" (name, release and protocol
// revision) on standard output with 0; anything else, or more than one
// argument, a message on standard error with 2. Runs first in main, while
// standard error is still open.
std::optional<int> handleCommandLine(const ProgramIdentity& program, int argc,
                                     const char* const* argv);

}  // namespace common
