// SPDX-License-Identifier: Apache-2.0
// The example host applications, examples/host.py and examples/host.mjs, and
// the interpreters that run them. The Node.js host runs where `node` is on
// PATH; without it its tests are skipped.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/shell.h"

namespace host_test {

struct ExampleHost {
    const char* name;
    const char* script;
    // Shell text that prints the interpreter's path, or nothing without one.
    const char* interpreter;
    // The interpreter's arguments for a program read from standard input.
    const char* fromInput;
};

inline void PrintTo(const ExampleHost& host, std::ostream* out) {
    *out << host.name;
}

inline const ExampleHost kPythonHost{"python", EXAMPLE_HOST_PY, "echo " HOST_PYTHON3, "-"};
inline const ExampleHost kNodeHost{"node", EXAMPLE_HOST_MJS, "command -v node || command -v nodejs",
                                   "--input-type=module"};

// The interpreter for `host`, or "" when none is installed.
inline std::string interpreterOf(const ExampleHost& host) {
    auto found = shell(host.interpreter);
    return found.exitStatus == 0 ? found.out.substr(0, found.out.find('\n')) : "";
}

}  // namespace host_test
