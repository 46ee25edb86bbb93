// SPDX-License-Identifier: Apache-2.0
// Runs a program as a child process with the given bytes on its standard
// input, and collects what it writes and how it ends.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct ChildResult {
    std::string out;
    std::string err;
    int exitStatus = -1;  // the exit code, or -1 when killed by a signal
    int signal = 0;
};

// The child runs off the caller's desktop (see isolation.h); `extraEnv`
// entries "NAME=value" set a variable for it, a bare "NAME" removes one.
ChildResult runChild(const std::string& program, const std::string& input,
                     const std::vector<std::string>& extraEnv = {});

// Splits output into lines without their line feeds.
std::vector<std::string> lines(const std::string& out);

}  // namespace test_support
