// SPDX-License-Identifier: Apache-2.0
#include "tests/gnome/gnome_shell.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/isolation.h"
#include "tests/support/xvfb.h"

namespace gnome_test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A start that has not logged readiness by then has hung (about one in
// twelve on GNOME 43); it is killed and tried again.
constexpr auto kStartLimit = std::chrono::seconds(25);
constexpr int kStartAttempts = 3;
// Sockets and the tools' answers arrive well within this on a loaded machine.
constexpr auto kStepLimit = std::chrono::seconds(30);
constexpr const char* kReadyLine = "GNOME Shell started";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool socketAnswers(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        close(fd);
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Ends a process group the fixture started: SIGTERM, then SIGKILL when it
// lingers, and reaps its leader.
void stopGroup(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(-pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Whatever of the group outlived its leader (activated services).
    kill(-pid, SIGKILL);
}

bool exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

std::string gvariantList(const std::vector<std::string>& names) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i ? ", '" : "'") + names[i] + "'";
    }
    return text + "]";
}

}  // namespace

GnomeShell::GnomeShell(const GnomeShellOptions& options) : options_(options) {
    if (!prepare(options)) {
        return;
    }
    for (int attempt = 0; attempt < kStartAttempts && !running(); ++attempt) {
        startOnce(kStartLimit);
    }
    if (!running()) {
        return;
    }
    if (options.leaveOverview && !leaveOverview()) {
        failure_ = "the shell did not leave the overview";
        stopGroup(shellPid_);
        shellPid_ = -1;
    }
}

bool GnomeShell::prepare(const GnomeShellOptions& options) {
    root_ = options.chrootRoot;
    while (!root_.empty() && root_.back() == '/') {
        root_.pop_back();
    }
    if (!root_.empty() && !fs::is_directory(root_ + "/usr/bin")) {
        failure_ = "no root directory at " + root_;
        return false;
    }
    std::string folder = outside("/tmp/gnome-shell.XXXXXX");
    if (mkdtemp(folder.data()) == nullptr) {
        failure_ = "no runtime folder";
        return false;
    }
    runtimeDir_ = folder.substr(root_.size());
    chmod(folder.c_str(), 0700);
    for (const char* sub : {"/home", "/config", "/data", "/cache"}) {
        fs::create_directories(folder + sub);
    }
    const fs::path extensionDir = folder + "/data/gnome-shell/extensions";
    fs::create_directories(extensionDir);
    std::vector<std::string> uuids;
    for (const std::string& source : options.extensions) {
        const fs::path from(source);
        std::error_code error;
        fs::copy(from, extensionDir / from.filename(), fs::copy_options::recursive, error);
        if (error) {
            failure_ = "cannot copy the extension " + source;
            return false;
        }
        uuids.push_back(from.filename().string());
    }

    if (!options.chrootRoot.empty() && geteuid() != 0) {
        failure_ = "a chroot needs root";
        return false;
    }
    // The session bus and the private stand-in for the system bus.
    for (const char* name : {"bus", "system_bus"}) {
        const std::string socketPath = runtimeDir_ + "/" + name;
        pid_t pid = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                           "--address=unix:path=" + socketPath},
                          runtimeDir_ + "/" + name + ".log");
        if (pid <= 0) {
            failure_ = "dbus-daemon did not start";
            return false;
        }
        helpers_.push_back(pid);
        const auto deadline = Clock::now() + kStepLimit;
        while (!socketAnswers(outside(socketPath))) {
            if (exited(pid) || Clock::now() > deadline) {
                failure_ = "dbus-daemon did not answer";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    pid_t pipewire = spawn({"pipewire"}, runtimeDir_ + "/pipewire.log");
    if (pipewire <= 0) {
        failure_ = "pipewire did not start";
        return false;
    }
    helpers_.push_back(pipewire);
    const auto deadline = Clock::now() + kStepLimit;
    while (!socketAnswers(outside(runtimeDir_ + "/pipewire-0"))) {
        if (exited(pipewire) || Clock::now() > deadline) {
            failure_ = "pipewire did not answer";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_t wireplumber = spawn({"wireplumber"}, runtimeDir_ + "/wireplumber.log");
    if (wireplumber > 0) {
        helpers_.push_back(wireplumber);
    }

    // Settings the shell reads at start: the extensions, no animations (the
    // overview closes at once), no welcome tour.
    const std::vector<std::vector<std::string>> settings{
        {"org.gnome.shell", "enabled-extensions", gvariantList(uuids)},
        {"org.gnome.shell", "disable-user-extensions", "false"},
        {"org.gnome.shell", "welcome-dialog-last-shown-version", "'999'"},
        {"org.gnome.desktop.interface", "enable-animations", "false"},
        {"org.gnome.desktop.session", "idle-delay", "uint32 0"},
        {"org.gnome.desktop.screensaver", "lock-enabled", "false"},
    };
    for (const auto& s : settings) {
        if (!runTool({"gsettings", "set", s[0], s[1], s[2]})) {
            failure_ = "gsettings set " + s[0] + " " + s[1] + " failed";
            return false;
        }
    }

    if (options.session == Session::X11) {
        test_support::XvfbOptions x;
        x.width = options.width;
        x.height = options.height;
        xvfb_ = std::make_unique<test_support::Xvfb>(x);
        if (!xvfb_->running()) {
            failure_ = "Xvfb did not start";
            return false;
        }
        display_ = xvfb_->display();
    } else {
        display_ = "wl-" + fs::path(runtimeDir_).filename().string().substr(12);
    }
    return true;
}

bool GnomeShell::startOnce(std::chrono::seconds limit) {
    // The shell turns extensions off after what looks like a crash at
    // start-up, which this file marks.
    std::error_code ignored;
    fs::remove(outside(runtimeDir_ + "/gnome-shell-disable-extensions"), ignored);
    const std::string logPath = runtimeDir_ + "/gnome-shell.log";
    std::vector<std::string> argv{"gnome-shell"};
    if (options_.session == Session::Wayland) {
        argv.insert(argv.end(),
                    {"--headless", "--wayland", "--no-x11", "--wayland-display", display_,
                     "--virtual-monitor",
                     std::to_string(options_.width) + "x" + std::to_string(options_.height)});
    } else {
        argv.insert(argv.end(), {"--x11", "--replace"});
    }
    pid_t pid = spawn(argv, logPath);
    if (pid <= 0) {
        failure_ = "gnome-shell did not start";
        return false;
    }
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (exited(pid)) {
            kill(-pid, SIGKILL);
            failure_ = "gnome-shell exited at start: " + readAll(outside(logPath));
            return false;
        }
        if (readAll(outside(logPath)).find(kReadyLine) != std::string::npos) {
            shellPid_ = pid;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stopGroup(pid);
    failure_ = "gnome-shell hung at start";
    return false;
}

bool GnomeShell::leaveOverview() {
    const std::vector<std::string> shell{"gdbus",           "call", "--session",        "-d",
                                         "org.gnome.Shell", "-o",   "/org/gnome/Shell", "-m"};
    auto call = [&](std::vector<std::string> tail, std::string* out) {
        std::vector<std::string> argv = shell;
        argv.insert(argv.end(), tail.begin(), tail.end());
        return runTool(argv, out);
    };
    const auto deadline = Clock::now() + kStepLimit;
    while (Clock::now() < deadline) {
        std::string out;
        if (call({"org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "OverviewActive"},
                 &out) &&
            out.find("false") != std::string::npos) {
            return true;
        }
        call(
            {"org.freedesktop.DBus.Properties.Set", "org.gnome.Shell", "OverviewActive", "<false>"},
            nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

GnomeShell::~GnomeShell() {
    stopGroup(shellPid_);
    for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it) {
        stopGroup(*it);
    }
    xvfb_.reset();
    if (!runtimeDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(outside(runtimeDir_), ignored);
    }
}

std::vector<std::string> GnomeShell::childEnvironment() const {
    const std::string& run = runtimeDir_;
    std::vector<std::string> env{
        "XDG_RUNTIME_DIR=" + run,
        "HOME=" + run + "/home",
        "XDG_CONFIG_HOME=" + run + "/config",
        "XDG_DATA_HOME=" + run + "/data",
        "XDG_CACHE_HOME=" + run + "/cache",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + run + "/bus",
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + run + "/system_bus",
        "XDG_CURRENT_DESKTOP=GNOME",
        "XDG_SESSION_DESKTOP=gnome",
        std::string("XDG_SESSION_TYPE=") +
            (options_.session == Session::Wayland ? "wayland" : "x11"),
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=C.UTF-8",
        "NO_AT_BRIDGE=1",
        "GSETTINGS_BACKEND=dconf",
    };
    if (options_.session == Session::X11 && !display_.empty()) {
        env.push_back("DISPLAY=" + display_);
    }
    return env;
}

std::vector<std::string> GnomeShell::environment() const {
    const std::string run = runtimeDir();
    std::vector<std::string> env{
        "XDG_RUNTIME_DIR=" + run,
        "HOME=" + run + "/home",
        "XDG_CONFIG_HOME=" + run + "/config",
        "XDG_DATA_HOME=" + run + "/data",
        "XDG_CACHE_HOME=" + run + "/cache",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + run + "/bus",
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + run + "/system_bus",
        "XDG_CURRENT_DESKTOP=GNOME",
        std::string("XDG_SESSION_TYPE=") +
            (options_.session == Session::Wayland ? "wayland" : "x11"),
        "NO_AT_BRIDGE=1",
    };
    if (options_.session == Session::Wayland) {
        // An absolute socket path reaches a shell inside a chroot too.
        env.push_back("WAYLAND_DISPLAY=" + (root_.empty() ? display_ : run + "/" + display_));
    } else {
        env.push_back("DISPLAY=" + display_);
    }
    return env;
}

std::string GnomeShell::log() const {
    return readAll(outside(runtimeDir_ + "/gnome-shell.log"));
}

void GnomeShell::killShell() {
    if (shellPid_ > 0) {
        kill(-shellPid_, SIGKILL);
        int status = 0;
        waitpid(shellPid_, &status, 0);
        shellPid_ = -1;
    }
}

bool GnomeShell::startShell() {
    killShell();
    for (int attempt = 0; attempt < kStartAttempts && !running(); ++attempt) {
        startOnce(kStartLimit);
    }
    return running() && (!options_.leaveOverview || leaveOverview());
}

bool GnomeShell::setEnabledExtensions(const std::vector<std::string>& uuids) {
    return runTool(
        {"gsettings", "set", "org.gnome.shell", "enabled-extensions", gvariantList(uuids)});
}

pid_t GnomeShell::spawn(const std::vector<std::string>& argv, const std::string& logPath) const {
    std::vector<std::string> args = argv;
    if (!root_.empty()) {
        args.insert(args.begin(), {"chroot", root_});
    }
    std::vector<std::string> env = childEnvironment();
    const std::string logFile = outside(logPath);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        // A test killed before its destructors run takes its desktop along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int in = open("/dev/null", O_RDONLY);
        int out = logPath.empty() ? open("/dev/null", O_WRONLY)
                                  : open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> cargv;
        for (auto& a : args) {
            cargv.push_back(a.data());
        }
        cargv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        execvpe(cargv[0], cargv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

bool GnomeShell::runTool(const std::vector<std::string>& argv, std::string* output) const {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    std::vector<std::string> args = argv;
    if (!root_.empty()) {
        args.insert(args.begin(), {"chroot", root_});
    }
    std::vector<std::string> env = childEnvironment();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int err = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(fds[1], 1);
        dup2(err, 2);
        std::vector<char*> cargv;
        for (auto& a : args) {
            cargv.push_back(a.data());
        }
        cargv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        execvpe(cargv[0], cargv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace gnome_test
