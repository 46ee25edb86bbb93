// SPDX-License-Identifier: Apache-2.0
#include "tests/wayland/headless_sway.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace wayland_test {

namespace {

namespace fs = std::filesystem;

// The sockets appear within this time even on a loaded machine.
constexpr auto kStartLimit = std::chrono::seconds(30);

}  // namespace

// Returns early on failure instead of throwing. The socket names are set together once both exist,
// so empty names mean the compositor did not come up.
HeadlessSway::HeadlessSway(int width, int height) {
    std::string folder = (fs::temp_directory_path() / "headless-sway.XXXXXX").string();
    // Replaces the X's in place, so `folder` holds the real path afterwards.
    if (mkdtemp(folder.data()) == nullptr) {
        return;
    }
    runtimeDir_ = folder;
    // A root test, as in a container, runs the compositor as nobody through runuser.
    const bool root = geteuid() == 0;
    const passwd* nobody = root ? getpwnam("nobody") : nullptr;
    if (root && nobody == nullptr) {
        return;
    }
    const std::string config = runtimeDir_ + "/config";
    {
        // The inner scope closes the file, and so flushes it, before the fork.
        std::ofstream out(config);
        out << "output " << kOutputName << " resolution " << width << "x" << height
            << " position 0 0\n"
            << "default_border none\n"
            << "xwayland disable\n"
            << "focus_follows_mouse no\n";
    }
    if (root) {
        // The compositor's user must be able to read the config and create its sockets here.
        chown(runtimeDir_.c_str(), nobody->pw_uid, nobody->pw_gid);
        chown(config.c_str(), nobody->pw_uid, nobody->pw_gid);
    }
    chmod(runtimeDir_.c_str(), 0700);

    pid_ = fork();
    if (pid_ == 0) {
        // Makes the child leader of a new process group whose id is pid_, so the destructor can
        // signal runuser and sway together.
        setsid();
        std::string runtime = "XDG_RUNTIME_DIR=" + runtimeDir_;
        // The whole environment, not an addition: the caller's display variables stay out. PATH is
        // there for runuser to find sway.
        std::vector<std::string> env{runtime, "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                     "WLR_RENDERER=pixman", "PATH=/usr/local/bin:/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::string cfg = config;
        if (root) {
            char* argv[] = {const_cast<char*>("runuser"),
                            const_cast<char*>("-u"),
                            const_cast<char*>("nobody"),
                            const_cast<char*>("--"),
                            const_cast<char*>("sway"),
                            const_cast<char*>("-c"),
                            cfg.data(),
                            nullptr};
            execvpe("runuser", argv, envp.data());
        } else {
            char* argv[] = {const_cast<char*>("sway"), const_cast<char*>("-c"), cfg.data(),
                            nullptr};
            execvpe("sway", argv, envp.data());
        }
        _exit(127);
    }
    if (pid_ < 0) {
        return;
    }
    // Both sockets, the compositor's and the IPC's, before anything connects.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The child has exited and is reaped, so pid_ is cleared to keep the destructor from
        // signalling a number that may be reused.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::string wayland, ipc;
        std::error_code error;
        // With `error` passed, a directory that cannot be opened gives an empty range instead of
        // an exception.
        for (const auto& entry : fs::directory_iterator(runtimeDir_, error)) {
            std::string name = entry.path().filename();
            // Skips the lock file: of "wayland-1" and "wayland-1.lock", the first is the socket.
            // Its bare name is kept because clients resolve it against XDG_RUNTIME_DIR, while the
            // IPC socket needs its full path.
            if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
                wayland = name;
            } else if (name.starts_with("sway-ipc.")) {
                ipc = entry.path();
            }
        }
        if (!wayland.empty() && !ipc.empty()) {
            waylandDisplay_ = wayland;
            swaySocket_ = ipc;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

HeadlessSway::~HeadlessSway() {
    if (pid_ > 0) {
        // The negative id addresses the whole group. Waiting before the removal lets the child
        // finish with the folder first.
        kill(-pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (!runtimeDir_.empty()) {
        std::error_code error;
        fs::remove_all(runtimeDir_, error);
    }
}

// Meaningful once both sockets were found; before that the last two values are empty.
std::vector<std::string> HeadlessSway::environment() const {
    return {"XDG_RUNTIME_DIR=" + runtimeDir_, "WAYLAND_DISPLAY=" + waylandDisplay_,
            "SWAYSOCK=" + swaySocket_};
}

}  // namespace wayland_test
