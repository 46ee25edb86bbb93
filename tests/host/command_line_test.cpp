// SPDX-License-Identifier: Apache-2.0
// What the helpers do with arguments: "--help" and "--version" answer on
// standard output and exit at once, without waiting for input; any other
// argument is refused on standard error. Standard input stays open and
// empty throughout, as on a terminal where nobody types.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/shell.h"

namespace {

using host_test::shell;

struct Case {
    const char* arguments;  // as the shell reads them
    int exitStatus;
    const char* out;  // the start of standard output ("" for none at all)
    const char* err;  // the start of standard error, "{p}" for the program
};

const Case kCases[] = {
    {"--help", 0, "Usage: {p} [--help | --version]\n\n", ""},
    {"--version", 0, "{p} " PROJECT_VERSION_TEXT " (protocol revision 2)\n", ""},
    {"--verbose", 2, "", "{p}: unexpected argument '--verbose'\nUsage: {p} [--help | --version]\n"},
    {"-h", 2, "", "{p}: unexpected argument '-h'\n"},
    {"help", 2, "", "{p}: unexpected argument 'help'\n"},
    {"''", 2, "", "{p}: unexpected argument ''\n"},
    {"--help --version", 2, "", "{p}: unexpected argument '--version'\n"},
    {"--version extra", 2, "", "{p}: unexpected argument 'extra'\n"},
};

std::string forProgram(std::string text, const std::string& program) {
    for (auto at = text.find("{p}"); at != std::string::npos; at = text.find("{p}")) {
        text.replace(at, 3, program);
    }
    return text;
}

class CommandLine : public testing::TestWithParam<const char*> {};

TEST_P(CommandLine, AnswersHelpAndVersionAndRefusesEverythingElse) {
    const std::string path = GetParam();
    const std::string program = path.substr(path.rfind('/') + 1);
    for (const Case& c : kCases) {
        SCOPED_TRACE(program + " " + c.arguments);
        // A FIFO opened for reading and writing: input that never ends. A
        // helper that reads it is stopped by `timeout` (status 124).
        auto run = shell(
            "f=$(mktemp -u) && mkfifo \"$f\" && exec 3<>\"$f\" && rm \"$f\" && "
            "exec timeout 60 " +
            path + " " + c.arguments + " <&3");
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        const std::string out = forProgram(c.out, program), err = forProgram(c.err, program);
        EXPECT_EQ(run.out.substr(0, out.size()), out) << run.out;
        EXPECT_EQ(run.err.substr(0, err.size()), err) << run.err;
        if (out.empty()) {
            EXPECT_EQ(run.out, "");
        }
        if (err.empty()) {
            EXPECT_EQ(run.err, "");
        }
    }
}

std::string programName(const testing::TestParamInfo<const char*>& param) {
    return param.index == 0 ? "peerlet" : "pokelet";
}

INSTANTIATE_TEST_SUITE_P(Helpers, CommandLine, testing::Values(PEERLET_PROGRAM, POKELET_PROGRAM),
                         programName);

}  // namespace
