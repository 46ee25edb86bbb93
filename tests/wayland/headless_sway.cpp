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

#include "wayland/sway_ipc.h"

namespace wayland_test {

namespace {

namespace fs = std::filesystem;

// The sockets appear within this time even on a loaded machine.
constexpr auto kStartLimit = std::chrono::seconds(30);

// Whether sway's layout has `count` active outputs.
bool layoutHolds(const std::string& socket, std::size_t count) {
    // A failed request or a reply that is not an array counts as not ready, so the caller simply
    // polls again.
    auto outputs = wayland::sway::requestAt(socket.c_str(), wayland::sway::MessageType::GetOutputs);
    if (!outputs || !outputs->is_array()) {
        return false;
    }
    std::size_t active = 0;
    for (const auto& o : *outputs) {
        // is_object() is tested first because value() works on objects only. An entry without
        // "active" counts as inactive.
        active += o.is_object() && o.value("active", false) ? 1 : 0;
    }
    return active == count;
}

}  // namespace

HeadlessSway::HeadlessSway(int width, int height)
    : HeadlessSway(std::vector<OutputShape>{{width, height, 1, 0, 0}}) {}

std::string outputName(int n) {
    return "HEADLESS-" + std::to_string(n);
}

HeadlessSway::HeadlessSway(const std::vector<OutputShape>& outputs) {
    // mkdtemp() overwrites the six X's in place, so it needs the string's writable buffer, and
    // folder then holds the real path.
    std::string folder = (fs::temp_directory_path() / "headless-sway.XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        return;
    }
    // From here on the destructor removes the folder, also after an early return below.
    runtimeDir_ = folder;
    const bool root = geteuid() == 0;
    const passwd* nobody = root ? getpwnam("nobody") : nullptr;
    if (root && nobody == nullptr) {
        return;
    }
    const std::string config = runtimeDir_ + "/config";
    {
        // The block closes the stream, so the whole configuration is on disk before sway is
        // started.
        std::ofstream out(config);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const OutputShape& o = outputs[i];
            // Index 1 with {3840, 2160, 2, 1920, 0} gives "output HEADLESS-2 resolution 3840x2160
            // position 1920 0 scale 2".
            out << "output " << outputName(static_cast<int>(i + 1)) << " resolution " << o.width
                << "x" << o.height << " position " << o.x << " " << o.y << " scale " << o.scale
                << "\n";
        }
        out << "default_border none\n"
            << "xwayland disable\n"
            << "focus_follows_mouse no\n";
    }
    // sway, running as nobody, has to read the configuration and create its sockets in a folder
    // that only its owner may enter.
    if (root) {
        chown(runtimeDir_.c_str(), nobody->pw_uid, nobody->pw_gid);
        chown(config.c_str(), nobody->pw_uid, nobody->pw_gid);
    }
    chmod(runtimeDir_.c_str(), 0700);

    pid_ = fork();
    if (pid_ == 0) {
        // The child leads a new process group whose id is its pid, which lets the destructor
        // signal runuser and sway together.
        setsid();
        std::string runtime = "XDG_RUNTIME_DIR=" + runtimeDir_;
        std::string count = "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs.size());
        // This list is the whole environment: nothing is inherited, so a desktop session around
        // the tests does not leak in.
        std::vector<std::string> env{runtime,
                                     count,
                                     "WLR_BACKENDS=headless",
                                     "WLR_LIBINPUT_NO_DEVICES=1",
                                     "WLR_RENDERER=pixman",
                                     "PATH=/usr/local/bin:/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env) {
            // envp points into the strings of env, which must stay unchanged until the exec.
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
        // Reached only when the exec fails. _exit() skips the exit handlers and stdio buffers
        // copied from the parent, and the parent's waitpid() ends its wait early.
        _exit(127);
    }
    if (pid_ < 0) {
        return;
    }
    // Both sockets, the compositor's and the IPC's, before anything connects.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is already reaped, so its pid may be reused; -1 keeps the destructor from
            // signalling it.
            pid_ = -1;
            return;
        }
        std::string wayland, ipc;
        std::error_code error;
        // With the error code, a folder that can't be opened yields no entries instead of
        // throwing.
        for (const auto& entry : fs::directory_iterator(runtimeDir_, error)) {
            std::string name = entry.path().filename();
            // "wayland-1" is taken and its lock file "wayland-1.lock" is not. The display is kept
            // as a bare name, the IPC socket as a full path.
            if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
                wayland = name;
            } else if (name.starts_with("sway-ipc.")) {
                ipc = entry.path();
            }
        }
        // The members are set only here, so running() stays false after a timeout, while pid_
        // still lets the destructor stop the child.
        if (!wayland.empty() && !ipc.empty() && layoutHolds(ipc, outputs.size())) {
            waylandDisplay_ = wayland;
            swaySocket_ = ipc;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

HeadlessSway::~HeadlessSway() {
    if (pid_ > 0) {
        kill(-pid_, SIGTERM);
        int status = 0;
        // Waiting reaps the child before its folder is removed.
        waitpid(pid_, &status, 0);
    }
    if (!runtimeDir_.empty()) {
        std::error_code error;
        fs::remove_all(runtimeDir_, error);
    }
}

std::vector<std::string> HeadlessSway::environment() const {
    // Unless running() is true, the last two values are empty.
    return {"XDG_RUNTIME_DIR=" + runtimeDir_, "WAYLAND_DISPLAY=" + waylandDisplay_,
            "SWAYSOCK=" + swaySocket_};
}

}  // namespace wayland_test
