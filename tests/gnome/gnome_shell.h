// SPDX-License-Identifier: Apache-2.0
// A private headless GNOME Shell for end-to-end tests: its own runtime
// folder and home, a session bus, a second private bus as the system bus,
// PipeWire and WirePlumber, then the shell on Wayland (a virtual monitor) or
// as the X11 compositor of a private Xvfb. Extensions are copied into the
// private home and enabled before the shell starts. Everything it started is
// stopped by pid when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace test_support {
class Xvfb;
}
namespace trixie {
class RootNamespace;
}

namespace gnome_test {

enum class Session { Wayland, X11 };

struct GnomeShellOptions {
    Session session = Session::Wayland;
    int width = 1920;
    int height = 1080;
    // Extension folders, each named by its UUID; copied into the private
    // home's extension folder and enabled before the shell starts.
    std::vector<std::string> extensions;
    // A session starts in the overview; most tests want the desktop.
    bool leaveOverview = true;
    // A prepared root directory (a Debian 13 chroot with its /proc, /sys,
    // /dev mounted): the desktop's programs then run inside it, and the
    // paths clients get are as seen from outside.
    std::string chrootRoot;
};

class GnomeShell {
  public:
    explicit GnomeShell(const GnomeShellOptions& options = {});
    ~GnomeShell();
    GnomeShell(const GnomeShell&) = delete;
    GnomeShell& operator=(const GnomeShell&) = delete;

    // False when the shell could not be started here; `failure()` says why.
    bool running() const { return shellPid_ > 0; }
    const std::string& failure() const { return failure_; }

    // What a client of this session needs: XDG_RUNTIME_DIR, HOME, the XDG
    // folders, both bus addresses, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP and
    // WAYLAND_DISPLAY or DISPLAY.
    std::vector<std::string> environment() const;
    // A client run where the desktop's programs run (inside the root, when
    // there is one): its command line, which keeps the process id of the
    // first word.
    std::vector<std::string> clientCommand(const std::vector<std::string>& argv) const {
        return inRoot(argv);
    }
    // The runtime folder as a client outside a chroot sees it.
    std::string runtimeDir() const { return outside(runtimeDir_); }
    pid_t shellPid() const { return shellPid_; }
    // What the shell wrote since its last start.
    std::string log() const;

    // Kills the shell alone (buses, PipeWire and the X server stay), as a
    // crash would.
    void killShell();
    // Starts the shell again in the same session; false when it would not.
    bool startShell();
    // Sets or clears the enabled extensions in the running session.
    bool setEnabledExtensions(const std::vector<std::string>& uuids);
    // Runs gdbus (or another session tool) with the session's environment;
    // its standard output, or nothing on failure.
    bool runTool(const std::vector<std::string>& argv, std::string* output = nullptr) const;

    // For clients that run where the desktop's programs run (in the root's
    // mount namespace when there is one, so that the paths they and the
    // shell see match): their environment, a launcher on this host that
    // runs `program` (a path as they see it) there, and a copy of a file of
    // this host at a path they see (its returned path).
    std::vector<std::string> clientEnvironment() const;
    std::string clientProgram(const std::string& program) const;
    std::string shareWithClients(const std::string& file) const;

  private:
    bool prepare(const GnomeShellOptions& options);
    bool startOnce(std::chrono::seconds limit);
    bool leaveOverview();
    std::vector<std::string> childEnvironment() const;
    pid_t spawn(const std::vector<std::string>& argv, const std::string& logPath) const;
    std::string outside(const std::string& path) const { return root_ + path; }
    // The command line that runs `argv` inside the root, when there is one.
    std::vector<std::string> inRoot(const std::vector<std::string>& argv) const;

    GnomeShellOptions options_;
    std::string root_;        // the chroot root, or empty
    std::string runtimeDir_;  // as the desktop's programs see it
    std::string failure_;
    std::unique_ptr<test_support::Xvfb> xvfb_;
    std::unique_ptr<trixie::RootNamespace> rootNamespace_;  // with a chroot root
    std::string display_;                                   // WAYLAND_DISPLAY name or ":N"
    std::vector<pid_t> helpers_;                            // buses, PipeWire, WirePlumber
    pid_t shellPid_ = -1;
};

}  // namespace gnome_test
