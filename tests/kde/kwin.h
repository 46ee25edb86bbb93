// SPDX-License-Identifier: Apache-2.0
// A private headless KWin (Wayland, virtual backend) for end-to-end tests:
// its own runtime folder, session bus and a second private bus as the system
// bus, XDG folders of its own with the given desktop files among the
// applications, stopped by pid when the object goes away. The desktop files
// reach KWin the way an installed package's do: through XDG_DATA_DIRS, read
// when KWin starts.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace trixie {
class RootNamespace;
}

namespace kde_test {

struct KwinOptions {
    int width = 1920;
    int height = 1080;
    // Desktop files copied into the applications folder before KWin starts.
    std::vector<std::string> desktopFiles{};
    // The root of a ready chroot (Debian 13, KWin 6) to run its own
    // /usr/bin/kwin_wayland in; empty: this system's KWin. The runtime
    // folder then lies under the root's /tmp, and environment() names the
    // paths as seen from outside.
    std::string chrootRoot{};
    // A library preloaded into kwin_wayland alone (a path as KWin's root
    // sees it); empty: none.
    std::string preload{};
};

class HeadlessKwin {
  public:
    explicit HeadlessKwin(KwinOptions options = {});
    ~HeadlessKwin();
    HeadlessKwin(const HeadlessKwin&) = delete;
    HeadlessKwin& operator=(const HeadlessKwin&) = delete;

    // False when KWin could not be started here; `failure()` says why, for
    // the skip message.
    bool running() const { return kwinPid_ > 0; }
    const std::string& failure() const { return failure_; }

    // What a client of this KWin needs: XDG_RUNTIME_DIR, WAYLAND_DISPLAY,
    // both buses, the session type and desktop, the XDG folders, and no
    // accessibility bus (the private bus starts no services).
    std::vector<std::string> environment() const;
    // The same as KWin's root sees it: for the clients clientProgram() runs.
    std::vector<std::string> clientEnvironment() const;
    // A program on this host that runs `program` (a path as KWin's root
    // sees it) with its arguments as a client beside KWin: with a chroot
    // root, in KWin's root and mount namespace, so that KWin finds the
    // client's executable at the path a desktop file names; `program`
    // itself otherwise. It keeps the process id of `program`.
    std::string clientProgram(const std::string& program) const;
    // Copies the host file `file` into the runtime folder (executable) and
    // returns its path as KWin's root sees it.
    std::string shareWithClients(const std::string& file) const;
    // The same as "unix:path=…", for a D-Bus client in the test itself.
    std::string sessionBusAddress() const;

    pid_t pid() const { return kwinPid_; }
    // Stops KWin and starts it again on the same buses and files; false
    // when it does not come back.
    bool restart();
    // The name of the virtual output.
    std::string outputName() const;
    // Where KWin finds the desktop files (read when it starts).
    std::string applicationsFolder() const { return hostRun_ + "/share/applications"; }
    // KWin's log (its standard output and error).
    std::string log() const;

  private:
    bool startBus(const std::string& socket, pid_t& pid);
    bool startKwin();
    void stopKwin();

    KwinOptions options_;
    std::string hostRun_;   // the runtime folder, from here
    std::string innerRun_;  // the same, as KWin sees it
    std::string socketName_;
    std::string kwinProgram_;  // as KWin's root sees it
    std::string failure_;
    pid_t sessionBusPid_ = -1;
    pid_t systemBusPid_ = -1;
    pid_t kwinPid_ = -1;
    mutable int launchers_ = 0;  // names each launcher clientProgram() writes
    std::unique_ptr<trixie::RootNamespace> rootNamespace_;  // with a chroot root
};

}  // namespace kde_test
