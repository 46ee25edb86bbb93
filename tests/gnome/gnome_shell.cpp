// SPDX-License-Identifier: Apache-2.0
#include "tests/gnome/gnome_shell.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/gnome/desktop_processes.h"
#include "tests/support/xvfb.h"
#include "tests/trixie/trixie_root.h"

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
// A shell that has not opened its start-up overview by then will not.
constexpr auto kOverviewLimit = std::chrono::seconds(10);

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
    if (!root_.empty()) {
        rootNamespace_ = std::make_unique<trixie::RootNamespace>(
            trixie::Root{root_, {}},
            std::vector<trixie::Bind>{{outside(runtimeDir_), runtimeDir_}});
        if (!rootNamespace_->ready()) {
            failure_ = "cannot enter the root " + root_;
            return false;
        }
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
    auto active = [&](const char* value) {
        std::string out;
        return call({"org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "OverviewActive"},
                    &out) &&
               out.find(value) != std::string::npos;
    };
    // The shell opens the overview as its start-up ends, which may be after
    // it logged readiness: closing it before that would not last.
    const auto shown = Clock::now() + kOverviewLimit;
    while (!active("true") && Clock::now() < shown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto deadline = Clock::now() + kStepLimit;
    while (Clock::now() < deadline) {
        if (active("false")) {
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

std::vector<std::string> GnomeShell::clientEnvironment() const {
    if (root_.empty()) {
        return environment();
    }
    std::vector<std::string> env = childEnvironment();
    if (options_.session == Session::Wayland) {
        env.push_back("WAYLAND_DISPLAY=" + display_);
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

std::string GnomeShell::clientProgram(const std::string& program) const {
    if (root_.empty()) {
        return program;
    }
    // A launcher on the host that joins the desktop's namespace; each step
    // execs the next, so the client keeps the launcher's process id.
    const std::string folder = outside(runtimeDir_ + "/bin");
    fs::create_directories(folder);
    std::string launcher = folder + "/" + fs::path(program).filename().string();
    std::ofstream script(launcher);
    script << "#!/bin/sh\nexec";
    for (const std::string& word : rootNamespace_->command({program})) {
        script << ' ' << trixie::quoted(word);
    }
    script << " \"$@\"\n";
    script.close();
    chmod(launcher.c_str(), 0755);
    return launcher;
}

std::string GnomeShell::shareWithClients(const std::string& file) const {
    if (root_.empty()) {
        return file;
    }
    std::string inside = runtimeDir_ + "/shared/" + fs::path(file).filename().string();
    fs::create_directories(outside(runtimeDir_ + "/shared"));
    std::error_code error;
    fs::copy_file(file, outside(inside), fs::copy_options::overwrite_existing, error);
    chmod(outside(inside).c_str(), 0755);
    return inside;
}

std::vector<std::string> GnomeShell::inRoot(const std::vector<std::string>& argv) const {
    return root_.empty() ? argv : rootNamespace_->command(argv);
}

pid_t GnomeShell::spawn(const std::vector<std::string>& argv, const std::string& logPath) const {
    return spawnProcess(childEnvironment(), inRoot(argv), outside(logPath));
}

bool GnomeShell::runTool(const std::vector<std::string>& argv, std::string* output) const {
    return runProcess(childEnvironment(), inRoot(argv), output);
}

}  // namespace gnome_test
