// SPDX-License-Identifier: Apache-2.0
#include "tests/trixie/trixie_root.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace trixie {
namespace {

// key=value lines as scripts/trixie_root.sh writes them.
std::map<std::string, std::string> statusLines(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

RootOrSkip fromStatus(const std::map<std::string, std::string>& values) {
    if (values.contains("root") && values.contains("build")) {
        return {Root{values.at("root"), values.at("build")}, {}};
    }
    if (values.contains("skip")) {
        return {std::nullopt, "no Debian 13 root: " + values.at("skip")};
    }
    return {std::nullopt, {}};
}

}  // namespace

std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

RootOrSkip readyRoot() {
    RootOrSkip made = fromStatus(statusLines(TRIXIE_STATUS_FILE));
    if (made.root || !made.skipReason.empty()) {
        return made;
    }
    // No setup step ran before this program: the script makes or reuses the
    // root and brings the helpers' build up to date.
    const test_support::ChildResult run = test_support::runChild(
        "/bin/sh", "exec bash " + quoted(std::string(SOURCE_DIR) + "/scripts/trixie_root.sh") +
                       " --status " + quoted(TRIXIE_STATUS_FILE) + " >/dev/null\n");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    made = fromStatus(statusLines(TRIXIE_STATUS_FILE));
    if (!made.root && made.skipReason.empty()) {
        made.skipReason = "scripts/trixie_root.sh gave no root: " + run.err;
    }
    return made;
}

std::vector<std::string> commandInRoot(const Root& root, const std::vector<Bind>& binds,
                                       const std::vector<std::string>& command) {
    std::vector<std::string> argv = {std::string(SOURCE_DIR) + "/scripts/trixie_enter.sh",
                                     root.dir};
    for (const Bind& bind : binds) {
        argv.insert(argv.end(),
                    {bind.readOnly ? "--ro" : "--bind", bind.outside + ":" + bind.inside});
    }
    argv.emplace_back("--");
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

test_support::ChildResult shellInRoot(const Root& root, const std::vector<Bind>& binds,
                                      const std::string& script, const std::string& input,
                                      const std::vector<std::string>& environment) {
    std::ostringstream line;
    line << "exec";
    for (const std::string& word : commandInRoot(root, binds, {"/bin/sh", "-c", script})) {
        line << ' ' << quoted(word);
    }
    // /bin/sh reads this line from its standard input; the command's input
    // follows as a here-document.
    line << " <<'TRIXIE_INPUT_END'\n" << input;
    if (!input.empty() && input.back() != '\n') {
        line << '\n';
    }
    line << "TRIXIE_INPUT_END\n";
    return test_support::runChild("/bin/sh", line.str(), environment);
}

}  // namespace trixie
