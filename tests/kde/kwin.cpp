// SPDX-License-Identifier: Apache-2.0
#include "tests/kde/kwin.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/trixie/trixie_root.h"

namespace kde_test {

namespace {

namespace fs = std::filesystem;

// KWin is ready within this time even on a loaded machine.
constexpr auto kStartLimit = std::chrono::seconds(30);

// KWin 6 reads desktop files only through a menu that includes them all.
constexpr const char* kApplicationsMenu =
    "<Menu><Name>Applications</Name><DefaultAppDirs/><Include><All/></Include></Menu>\n";

// Whether `name` has an owner on the bus at `address`.
bool nameOwned(const std::string& address, const char* name) {
    // The handle stays null when sd_bus_new fails, and the unref at the end accepts null, so one
    // way out serves each outcome. A bus that cannot be reached counts as "not owned", which lets
    // callers poll while a daemon is still starting.
    sd_bus* bus = nullptr;
    bool owned = false;
    if (sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 &&
        sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0) {
        sd_bus_creds* creds = nullptr;
        // A credential mask of 0 asks for no details about the owner, so success means just that
        // the name is taken.
        owned = sd_bus_get_name_creds(bus, name, 0, &creds) >= 0;
        sd_bus_creds_unref(creds);
    }
    sd_bus_flush_close_unref(bus);
    return owned;
}

// Starts `argv` in a session of its own with exactly `env`, its output in
// `logPath` (appended); -1 when fork fails.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logPath) {
    // Both pointer arrays are built before the fork, so the child need not allocate memory, which
    // can deadlock if another thread held the allocator's lock. They point into the strings of
    // `argv` and `env` and end in the null pointer execve expects.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child becomes leader of a new process group whose id equals its pid; stop() relies
        // on this when it signals the negated pid.
        setsid();
        // Ends with the test, even one that is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Appending lets both buses share dbus.log and a restarted KWin continue kwin.log. The
        // descriptors opened here close on exec, while their dup2 copies stay open as the standard
        // streams.
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
        }
        execve(args[0], args.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers
        // inherited from the test, which would otherwise run or be written twice; the parent
        // notices the failure through exited().
        _exit(127);
    }
    return pid;
}

// Resets the caller's pid to -1, so a second call does nothing and running() turns false. The
// check for a positive pid matters: negating -1 would signal process 1, and 0 would signal the
// test's own group.
void stop(pid_t& pid) {
    if (pid > 0) {
        // For pid 4200 this signals group 4200, so helpers the leader started in its group get the
        // signal too.
        kill(-pid, SIGTERM);
        int status = 0;
        // Reaps the leader. Without this it would remain a zombie, and kill(pid, 0) would still
        // find it after a restart.
        waitpid(pid, &status, 0);
        pid = -1;
    }
}

// Does not block: waitpid gives 0 while the child runs. A true result has also reaped the child,
// so the caller must set its pid to -1 at once, or stop() could later signal an unrelated process
// that got the same id.
bool exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

// A failing step records its reason in failure_ and returns instead of throwing. The object is
// then complete, with kwinPid_ still -1, and the destructor cleans up whatever was made so far.
HeadlessKwin::HeadlessKwin(KwinOptions options) : options_(std::move(options)) {
    const bool chroot = !options_.chrootRoot.empty();
    const fs::path tmp = chroot ? fs::path(options_.chrootRoot) / "tmp" : fs::temp_directory_path();
    std::string folder = (tmp / "headless-kwin.XXXXXX").string();
    // mkdtemp replaces the X's in place, so `folder` holds the real name afterwards. hostRun_ is
    // set only after success, and the destructor removes nothing while it is empty.
    if (mkdtemp(folder.data()) == nullptr) {
        failure_ = "no runtime folder under " + tmp.string();
        return;
    }
    chmod(folder.c_str(), 0700);
    hostRun_ = folder;
    // With the root /srv/r, /srv/r/tmp/headless-kwin.Ab12Cd out here is /tmp/headless-kwin.Ab12Cd
    // for KWin. Without a chroot both names are the same.
    innerRun_ = chroot ? "/tmp/" + fs::path(folder).filename().string() : folder;
    // A bare name, which Wayland looks up in XDG_RUNTIME_DIR, so the same value works on both
    // sides of the chroot.
    socketName_ = "wl-" + fs::path(folder).filename().string();
    std::error_code error;
    for (const char* sub : {"share/applications", "config/menus", "cache", "data", "home", "bin"}) {
        fs::create_directories(fs::path(hostRun_) / sub, error);
    }
    std::ofstream(hostRun_ + "/config/menus/applications.menu") << kApplicationsMenu;
    for (const auto& file : options_.desktopFiles) {
        // Files are stored by base name alone, so of two with the same name the later one wins.
        fs::copy_file(file, fs::path(hostRun_) / "share/applications" / fs::path(file).filename(),
                      fs::copy_options::overwrite_existing, error);
        if (error) {
            failure_ = "cannot copy " + file;
            return;
        }
    }
    if (chroot) {
        // KWin 6 runs as installed there.
        kwinProgram_ = "/usr/bin/kwin_wayland";
        rootNamespace_ = std::make_unique<trixie::RootNamespace>(
            trixie::Root{options_.chrootRoot, {}},
            std::vector<trixie::Bind>{{hostRun_, innerRun_}});
        if (!rootNamespace_->ready()) {
            failure_ = "cannot enter the root " + options_.chrootRoot;
            return;
        }
    } else {
        // The installed program carries a file capability this machine
        // refuses; a copy has none. KWin insists on its name's ending.
        kwinProgram_ = hostRun_ + "/bin/kwin_wayland";
        fs::copy_file("/usr/bin/kwin_wayland", kwinProgram_, error);
        if (error) {
            failure_ = "no /usr/bin/kwin_wayland to copy (scripts/setup.sh installs it)";
            return;
        }
        chmod(kwinProgram_.c_str(), 0755);
    }
    // The buses must answer before KWin starts, because KWin gets their addresses and startKwin()
    // looks for its name on the session bus. If the first fails, the second is not tried and its
    // pid stays -1.
    if (!startBus(hostRun_ + "/bus", sessionBusPid_) ||
        !startBus(hostRun_ + "/system_bus", systemBusPid_)) {
        failure_ = "dbus-daemon did not start";
        return;
    }
    if (!startKwin()) {
        failure_ = "KWin did not start: " + log();
    }
}

// KWin goes first, since stopKwin() asks the session bus whether its name is gone. The folder goes
// last, because the processes keep their sockets and logs in it.
HeadlessKwin::~HeadlessKwin() {
    stopKwin();
    stop(sessionBusPid_);
    stop(systemBusPid_);
    if (!hostRun_.empty()) {
        std::error_code error;
        fs::remove_all(hostRun_, error);
    }
}

bool HeadlessKwin::startBus(const std::string& socket, pid_t& pid) {
    // The buses run outside any chroot: their sockets lie in the runtime
    // folder, which both sides see.
    // A bus of its own kind: no service directories, so that nothing is
    // started on demand (an accessibility bus, dconf) that would outlive it.
    const std::string config = socket + ".conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << socket
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                             "</busconfig>\n";
    // With --nofork the daemon remains the very child spawn() returned. If it put itself in the
    // background, exited() would report a failure and stop() would miss it.
    pid = spawn({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"},
                {"PATH=/usr/bin:/bin"}, hostRun_ + "/dbus.log");
    if (pid < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (exited(pid)) {
            pid = -1;
            return false;
        }
        // The socket file can appear before the daemon answers, so the bus's own name is asked for
        // as well.
        if (fs::exists(socket) && nameOwned("unix:path=" + socket, "org.freedesktop.DBus")) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a timeout `pid` is kept, so that the destructor still stops the daemon.
    return false;
}

bool HeadlessKwin::startKwin() {
    // KWin reads these paths, so they use its own view of the folder; the readiness check further
    // down uses hostRun_, because it runs out here.
    const std::string& run = innerRun_;
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + run,
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + run + "/bus",
                                 "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + run + "/system_bus",
                                 "XDG_DATA_DIRS=" + run + "/share:/usr/local/share:/usr/share",
                                 "XDG_DATA_HOME=" + run + "/data",
                                 "XDG_CONFIG_HOME=" + run + "/config",
                                 "XDG_CACHE_HOME=" + run + "/cache",
                                 "HOME=" + run + "/home",
                                 "XDG_SESSION_TYPE=wayland",
                                 "XDG_CURRENT_DESKTOP=KDE",
                                 "QT_FORCE_STDERR_LOGGING=1",
                                 "NO_AT_BRIDGE=1",
                                 "PATH=/usr/local/bin:/usr/bin:/bin"};
    std::vector<std::string> argv{kwinProgram_,      "--virtual",
                                  "--width",         std::to_string(options_.width),
                                  "--height",        std::to_string(options_.height),
                                  "--socket",        socketName_,
                                  "--no-lockscreen", "--no-global-shortcuts"};
    if (!options_.preload.empty()) {
        // Set inside the root, where the library lies, for KWin's process.
        argv.insert(argv.begin(), {"/usr/bin/env", "LD_PRELOAD=" + options_.preload});
    }
    if (options_.chrootRoot.empty()) {
        // KWin 6 no longer has the option.
        argv.emplace_back("--no-kactivities");
    } else {
        // Wrapping comes last, so that a preload's /usr/bin/env is part of the command that runs
        // inside the root.
        argv = rootNamespace_->command(argv);
    }
    kwinPid_ = spawn(argv, env, hostRun_ + "/kwin.log");
    if (kwinPid_ < 0) {
        return false;
    }
    const std::string socket = hostRun_ + "/" + socketName_;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (exited(kwinPid_)) {
            kwinPid_ = -1;
            return false;
        }
        // Both are needed: clients connect through the socket, and scripts reach KWin through its
        // bus name. After a restart an old socket file alone would prove nothing.
        if (fs::exists(socket) && nameOwned(sessionBusAddress(), "org.kde.KWin")) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopKwin();
    return false;
}

void HeadlessKwin::stopKwin() {
    stop(kwinPid_);
    // A new KWin leaves the old name behind only once the bus has seen the
    // old one go.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // Without a session bus there is nothing to wait for. A bus that no longer answers also ends
    // the loop, since nameOwned() is then false.
    while (sessionBusPid_ > 0 && nameOwned(sessionBusAddress(), "org.kde.KWin") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool HeadlessKwin::restart() {
    stopKwin();
    std::error_code error;
    // libwayland keeps a lock file beside the socket, such as wl-x.lock for wl-x. A leftover is
    // cleared before the same socket name is used again; a missing file is no error.
    fs::remove(fs::path(hostRun_) / (socketName_ + ".lock"), error);
    return startKwin();
}

std::vector<std::string> HeadlessKwin::environment() const {
    const std::string& run = hostRun_;
    return {"XDG_RUNTIME_DIR=" + run,
            "WAYLAND_DISPLAY=" + socketName_,
            "DBUS_SESSION_BUS_ADDRESS=" + sessionBusAddress(),
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + run + "/system_bus",
            "XDG_SESSION_TYPE=wayland",
            "XDG_CURRENT_DESKTOP=KDE",
            "XDG_DATA_DIRS=" + run + "/share:/usr/local/share:/usr/share",
            "XDG_DATA_HOME=" + run + "/data",
            "XDG_CONFIG_HOME=" + run + "/config",
            "XDG_CACHE_HOME=" + run + "/cache",
            "NO_AT_BRIDGE=1",
            "GTK_A11Y=none"};
}

std::vector<std::string> HeadlessKwin::clientEnvironment() const {
    std::vector<std::string> env = environment();
    for (std::string& entry : env) {
        // The search resumes behind the inserted text. Without a chroot both folders are equal,
        // and searching again from the same place would never end.
        for (auto at = entry.find(hostRun_); at != std::string::npos;
             at = entry.find(hostRun_, at + innerRun_.size())) {
            entry.replace(at, hostRun_.size(), innerRun_);
        }
    }
    return env;
}

std::string HeadlessKwin::clientProgram(const std::string& program) const {
    if (!rootNamespace_) {
        return program;
    }
    // A launcher on the host that joins KWin's namespace; each step execs
    // the next.
    std::string launcher = hostRun_ + "/bin/launch-" + std::to_string(++launchers_) + "-" +
                           fs::path(program).filename().string();
    std::ofstream script(launcher);
    script << "#!/bin/sh\nexec";
    for (const std::string& word : rootNamespace_->command({program})) {
        script << ' ' << trixie::quoted(word);
    }
    script << " \"$@\"\n";
    // Closing writes out the buffered text and drops the write handle; executing a file still open
    // for writing can fail with "text file busy".
    script.close();
    chmod(launcher.c_str(), 0755);
    return launcher;
}

std::string HeadlessKwin::shareWithClients(const std::string& file) const {
    // Only the base name is kept, so sharing a second file of the same name replaces the first.
    const std::string name = fs::path(file).filename().string();
    std::error_code error;
    fs::copy_file(file, fs::path(hostRun_) / name, fs::copy_options::overwrite_existing, error);
    chmod((hostRun_ + "/" + name).c_str(), 0755);
    return innerRun_ + "/" + name;
}

std::string HeadlessKwin::sessionBusAddress() const {
    return "unix:path=" + hostRun_ + "/bus";
}

std::string HeadlessKwin::outputName() const {
    return "Virtual-0";
}

std::string HeadlessKwin::log() const {
    // spawn() appends, so after a restart this holds the output of both runs. A log that does not
    // exist yet gives an empty string.
    std::ifstream in(hostRun_ + "/kwin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kde_test
