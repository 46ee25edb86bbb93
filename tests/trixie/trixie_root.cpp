// SPDX-License-Identifier: Apache-2.0
#include "tests/trixie/trixie_root.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

// Finds the root through a status file, running the setup script when that file says nothing yet,
// and builds the command lines that enter it. Each command line starts with trixie_enter.sh:
// commandInRoot() makes one with mounts of its own, while RootNamespace starts a sleeping holder
// process and its command() joins that holder by process id. shellInRoot() turns such a command
// line into quoted shell text and runs it to its end. The status file is the only state that
// passes between the setup script and this code.
extern char** environ;

namespace trixie {
namespace {

// key=value lines as scripts/trixie_root.sh writes them.
std::map<std::string, std::string> statusLines(const std::string& path) {
    // A missing file gives an empty map, which fromStatus() reads as nothing reported. The first
    // '=' splits a line, so "skip=a=b" gives the key skip with the value "a=b"; lines without one
    // are passed over and a repeated key keeps its last value.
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
    // A root needs both keys and wins over a skip line. With neither, both fields of the result
    // stay empty, which tells readyRoot() to run the script.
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
            // A single quote cannot be escaped inside single quotes, so this closes them, adds an
            // escaped quote and opens them again: it's becomes 'it'\''s'. An empty word becomes
            // '', which still counts as an argument.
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
    // EXPECT lets the function go on, so the status file is still read and the caller gets an
    // answer; the test counts as failed even if it then skips.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    made = fromStatus(statusLines(TRIXIE_STATUS_FILE));
    // Keeps the rule that a result without a root has a reason, which callers print when they
    // skip.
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
        // A read-only bind of /a at /b becomes the two words --ro and /a:/b. The -- after the
        // binds separates them from the command's own words.
        argv.insert(argv.end(),
                    {bind.readOnly ? "--ro" : "--bind", bind.outside + ":" + bind.inside});
    }
    argv.emplace_back("--");
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

RootNamespace::RootNamespace(const Root& root, const std::vector<Bind>& binds) {
    // The holder sleeps inside the root until it is killed; a session of
    // its own keeps it out of the process groups that fixtures stop.
    const std::vector<std::string> args = commandInRoot(root, binds, {"/bin/sleep", "infinity"});
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The holder gets /dev/null as standard input and so does not share the test program's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const bool started =
        posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (!started) {
        return;
    }
    // Ready once the holder's root is the root: its mounts are in place.
    const std::string rootLink = "/proc/" + std::to_string(pid) + "/root";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        std::error_code error;
        // The link must equal root.dir as text, so root.dir has to be the path the kernel reports.
        // A failed read gives an empty path and the loop tries again.
        if (std::filesystem::read_symlink(rootLink, error) == root.dir) {
            holder_ = pid;
            return;
        }
        // The holder ended early and is reaped here; holder_ stays -1, so the destructor never
        // signals an id that may belong to another process by then.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The time is up: the holder is killed and reaped at once, because the destructor knows only
    // holder_, which was not set.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

RootNamespace::~RootNamespace() {
    if (holder_ > 0) {
        kill(holder_, SIGKILL);
        waitpid(holder_, nullptr, 0);
    }
}

std::vector<std::string> RootNamespace::command(const std::vector<std::string>& command) const {
    // Call this only when ready() is true, because holder_ goes into the command line as it is,
    // even when it is -1.
    std::vector<std::string> argv = {std::string(SOURCE_DIR) + "/scripts/trixie_enter.sh", "--join",
                                     std::to_string(holder_), "--"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

test_support::ChildResult shellInRoot(const Root& root, const std::vector<Bind>& binds,
                                      const std::string& script, const std::string& input,
                                      const std::vector<std::string>& environment) {
    std::ostringstream line;
    // With exec the entering script replaces the outer shell, so the exit status is that of the
    // command line itself.
    line << "exec";
    for (const std::string& word : commandInRoot(root, binds, {"/bin/sh", "-c", script})) {
        line << ' ' << quoted(word);
    }
    // /bin/sh reads this line from its standard input; the command's input
    // follows as a here-document.
    line << " <<'TRIXIE_INPUT_END'\n" << input;
    // The delimiter must stand on a line of its own: "abc" reaches the command as "abc" and a
    // newline, while empty input stays empty.
    if (!input.empty() && input.back() != '\n') {
        line << '\n';
    }
    line << "TRIXIE_INPUT_END\n";
    return test_support::runChild("/bin/sh", line.str(), environment);
}

}  // namespace trixie
