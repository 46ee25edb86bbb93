// SPDX-License-Identifier: Apache-2.0
#include "tests/trixie/root_session.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/isolation.h"

namespace trixie {
namespace {

// Whether any process of group `group` is left.
bool groupAlive(pid_t group) {
    // Signal 0 only tests whether the group exists. A failure other than ESRCH, such as EPERM,
    // still means that processes are there.
    return kill(-group, 0) == 0 || errno != ESRCH;
}

}  // namespace

std::string privateBuses() {
    // Both daemons run in the background with --nofork, so they stay in the script's process
    // group, where stop() reaches them. After the cd, relative names such as kwin.log land in the
    // runtime directory, where file() looks. The text ends with a newline, and set -e stays on for
    // the lines a caller appends.
    return R"(set -e
cd "$XDG_RUNTIME_DIR"
export HOME="$XDG_RUNTIME_DIR/home" XDG_CONFIG_HOME="$XDG_RUNTIME_DIR/config"
export XDG_DATA_HOME="$XDG_RUNTIME_DIR/data" XDG_CACHE_HOME="$XDG_RUNTIME_DIR/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nosyslog 2>>dbus.log &
dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/system_bus" --nofork --nosyslog 2>>dbus.log &
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/system_bus"
until [ -S bus ] && [ -S system_bus ]; do sleep 0.05; done
)";
}

RootSession::RootSession(const Root& root, const std::string& script,
                         const std::vector<std::string>& environment) {
    std::string pattern = "/tmp/trixie-run-XXXXXX";
    // mkdtemp writes the chosen name into the string itself. When it fails, runtimeDir_ stays
    // empty and pid_ stays -1, so running() is false, stop() returns at once and the destructor
    // removes nothing.
    if (mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    runtimeDir_ = pattern;
    chmod(runtimeDir_.c_str(), 0700);

    std::vector<std::string> changes = environment;
    changes.push_back("XDG_RUNTIME_DIR=" + runtimeDir_);
    const std::vector<std::string> env = test_support::environmentWithout(changes);
    // Bound at the same path on both sides, so a socket path built from XDG_RUNTIME_DIR is valid
    // inside the root and on the host.
    const std::vector<std::string> args =
        commandInRoot(root, {{runtimeDir_, runtimeDir_}}, {"/bin/sh", "-c", script});
    // The pointers borrow from args and env, which must stay unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own process id its group id, which is what lets stop() signal
    // -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid_, argv[0], nullptr, &attributes, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
}

RootSession::~RootSession() {
    // The processes go first, since a live one could still write into the directory while it is
    // being removed.
    stop();
    if (!runtimeDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir_, ignored);
    }
}

bool RootSession::running() {
    if (pid_ < 0 || reaped_) {
        return false;
    }
    int status = 0;
    // An exit status can be collected only once; reaped_ remembers that, so the id is not waited
    // for again.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
    }
    return !reaped_;
}

void RootSession::stop() {
    if (pid_ < 0) {
        return;
    }
    // The whole group: the buses and daemons the script started in the
    // background belong to it as well.
    kill(-pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // running() also reaps the script's process: as a zombie it would keep the group in existence
    // and the loop would last the full ten seconds.
    while ((running() || groupAlive(pid_)) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (groupAlive(pid_)) {
        kill(-pid_, SIGKILL);
    }
    if (!reaped_) {
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }
}

std::string RootSession::file(const std::string& name) const {
    std::ifstream in(runtimeDir_ + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool RootSession::waitForText(const std::string& name, const std::string& text,
                              std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (file(name).find(text) == std::string::npos) {
        if (!running() || std::chrono::steady_clock::now() > end) {
            // The text may have been written between the last read and the script's end, so one
            // more read decides.
            return file(name).find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

test_support::ChildResult RootSession::hostShell(const std::string& script) const {
    return test_support::runChild(
        "/bin/sh", script + "\n",
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtimeDir_ + "/bus",
         "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + runtimeDir_ + "/system_bus"});
}

}  // namespace trixie
