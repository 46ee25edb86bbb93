// SPDX-License-Identifier: Apache-2.0
// A desktop session started inside the Debian 13 root: a shell script run
// there in a process group of its own, with a private runtime directory
// (mode 700) that the host shares, so a host test reaches the session's
// sockets and reads its logs. Everything the script starts stops with the
// object, by that group's id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/trixie/trixie_root.h"

namespace trixie {

class RootSession {
  public:
    // `script` runs with /bin/sh inside `root`, XDG_RUNTIME_DIR naming the
    // shared directory, `environment` entries added (as runChild takes them).
    RootSession(const Root& root, const std::string& script,
                const std::vector<std::string>& environment = {});
    ~RootSession();
    RootSession(const RootSession&) = delete;
    RootSession& operator=(const RootSession&) = delete;

    const std::string& runtimeDir() const { return runtimeDir_; }
    // The script's process, which is also its process group.
    pid_t pid() const { return pid_; }
    // False once the script's own process has ended.
    bool running();
    // The contents of a file in the runtime directory ("" when absent).
    std::string file(const std::string& name) const;
    // Waits until `text` appears in the runtime directory's file `name`;
    // false when the deadline passes or the script ends first.
    bool waitForText(const std::string& name, const std::string& text,
                     std::chrono::seconds deadline);
    // Runs `script` with /bin/sh on the host, the session's buses in its
    // environment (DBUS_SESSION_BUS_ADDRESS from runtimeDir()/bus).
    test_support::ChildResult hostShell(const std::string& script) const;

  private:
    void stop();

    std::string runtimeDir_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// The lines a session script begins with: HOME and the XDG directories
// inside the runtime directory, a session bus at $XDG_RUNTIME_DIR/bus and a
// second private bus as the system bus at $XDG_RUNTIME_DIR/system_bus, both
// answering before the script goes on.
std::string privateBuses();

}  // namespace trixie
