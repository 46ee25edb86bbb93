// SPDX-License-Identifier: Apache-2.0
// The first steps of both helpers' main, in the order they must come.
#pragma once

#include <optional>

#include "common/command_line.h"

namespace common {

// Opens /dev/null on closed standard streams, reads the command line, then
// silences standard error. Nothing when the helper goes on to serve
// requests; otherwise the status to exit with at once: 0 with no standard
// output (no answer could reach the host) and for "--help" and "--version",
// 2 for a wrong argument (reported before standard error is silenced).
std::optional<int> startHelper(const ProgramIdentity& program, int argc, const char* const* argv);

}  // namespace common
