// SPDX-License-Identifier: Apache-2.0
#include "common/command_line.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/version.h"

namespace common {

namespace {

// Decides what a command line asks for, then writes the answer and yields the exit status.
// answerArguments() only builds a CommandLineAnswer from the arguments and the filled-in
// templates, while handleCommandLine() does the writing. No answer at all means that there were no
// arguments and the program should go on to serve requests.
struct CommandLineAnswer {
    int exitStatus = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// An argument the program does not take.
constexpr int kUsageExitStatus = 2;

// "{name}" stands for the program's name, "{summary}" for its summary.
constexpr std::string_view kUsage = "Usage: {name} [--help | --version]\n";
// The raw string starts with a line feed, which leaves a blank line between the usage line and the
// summary.
constexpr std::string_view kHelp = R"(
{summary}

A host application starts {name} as a child process and writes one JSON
request per line to its standard input; {name} answers each with one JSON
line on standard output, in order, and exits when its input ends. Without
arguments it serves requests, which can also be typed by hand:

  echo '{"id":1,"op":"version"}' | {name}

  --help      print this text and exit
  --version   print the release and protocol revision and exit

Every request and answer: {name}(1), and protocol.md with the package's
documents (/usr/share/doc/peerlet-pokelet/ from the Debian package).
)";

// Fills in the placeholders in one pass. Inserted text is not scanned again, and any other brace,
// such as those of the JSON example, is copied as it stands.
std::string filledIn(std::string_view text, const ProgramIdentity& program) {
    std::string out;
    while (!text.empty()) {
        if (text.starts_with("{name}")) {
            out += program.name;
            // The length of "{name}"; the 9 below is that of "{summary}". Each must change with
            // its placeholder.
            text.remove_prefix(6);
        } else if (text.starts_with("{summary}")) {
            out += program.summary;
            text.remove_prefix(9);
        } else {
            out += text.front();
            text.remove_prefix(1);
        }
    }
    return out;
}

std::string versionText(const ProgramIdentity& program) {
    return std::string(program.name) + " " + std::string(programVersion()) +
           " (protocol revision " + std::to_string(protocolRevision()) + ")\n";
}

bool writeAllOf(std::FILE* stream, const std::string& text) {
    // The flush makes a failure show here rather than at exit, since fwrite may only fill the
    // stream's buffer. An empty text writes nothing and succeeds if the flush does.
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

std::optional<CommandLineAnswer> answerArguments(const ProgramIdentity& program,
                                                 std::span<const std::string_view> arguments) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    if (arguments.size() == 1 && arguments[0] == "--help") {
        return CommandLineAnswer{0, filledIn(kUsage, program) + filledIn(kHelp, program), {}};
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        return CommandLineAnswer{0, versionText(program), {}};
    }
    // The first argument that does not belong: an unknown one, or any after
    // a known one.
    const bool firstKnown = arguments[0] == "--help" || arguments[0] == "--version";
    // arguments[1] exists here: a known argument on its own has already returned above. "--help
    // extra" reports "extra", and "extra --help" reports "extra" too.
    const std::string_view wrong = firstKnown ? arguments[1] : arguments[0];
    const std::string name(program.name);
    return CommandLineAnswer{kUsageExitStatus,
                             {},
                             name + ": unexpected argument '" + std::string(wrong) + "'\n" +
                                 filledIn(kUsage, program) + "Try '" + name + " --help'.\n"};
}

}  // namespace

std::optional<int> handleCommandLine(const ProgramIdentity& program, int argc,
                                     const char* const* argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        // The views point into argv, so nothing is copied; argv[0], the program's own name, is
        // skipped.
        arguments.emplace_back(argv[i]);
    }
    auto answer = answerArguments(program, arguments);
    if (!answer) {
        return std::nullopt;
    }
    // One of the two texts is empty in every answer. A failed write turns status 0 into 1, but a
    // refused argument keeps its 2.
    const bool written = writeAllOf(stdout, answer->out) && writeAllOf(stderr, answer->err);
    // A help text that could not be written is a failure like any other.
    return (written || answer->exitStatus != 0) ? answer->exitStatus : 1;
}

}  // namespace common
