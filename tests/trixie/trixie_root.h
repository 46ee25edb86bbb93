// SPDX-License-Identifier: Apache-2.0
// The Debian 13 root that the GNOME 48 and KWin 6 tests run their desktop
// in (made by scripts/trixie_root.sh), and commands run inside it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace trixie {

struct Root {
    std::string dir;    // the root on the host
    std::string build;  // the helpers' build directory as the root sees it
    std::string peerlet() const { return build + "/peerlet/peerlet"; }
    std::string pokelet() const { return build + "/pokelet/pokelet"; }
    std::string vgemStandIn() const { return build + "/vgem_standin.so"; }
};

// A host directory seen inside the root at `inside`.
struct Bind {
    std::string outside;
    std::string inside;
    bool readOnly = false;
};

struct RootOrSkip {
    std::optional<Root> root;
    std::string skipReason;  // why there is no root, when there is none
};

// The ready root with the helpers built from this clone, as the suite's
// setup step (the ctest fixture trixie_root) last reported it; where no
// setup step has run, the script runs here first. Fails the test when the
// script fails where it should not.
RootOrSkip readyRoot();

// The command line that runs `command` inside `root` with the host's /proc,
// /sys, /dev, /dev/pts and /dev/shm, a tmpfs on /tmp and each of `binds`.
// The mounts end with the command, however it ends, and the command keeps
// the process id of the first word.
std::vector<std::string> commandInRoot(const Root& root, const std::vector<Bind>& binds,
                                       const std::vector<std::string>& command);

// One mount namespace inside `root`, with `binds`, held by a process of its
// own while the object lives: every command made by command() runs in it,
// so that the processes of one desktop see each other's executables at the
// paths the root gives them (a path from another namespace names the host's
// directories, which a check of /proc/PID/exe refuses).
class RootNamespace {
  public:
    RootNamespace(const Root& root, const std::vector<Bind>& binds);
    ~RootNamespace();
    RootNamespace(const RootNamespace&) = delete;
    RootNamespace& operator=(const RootNamespace&) = delete;

    // False when the namespace could not be made.
    bool ready() const { return holder_ > 0; }
    // The command line that runs `command` in the namespace; it keeps the
    // process id of the first word.
    std::vector<std::string> command(const std::vector<std::string>& command) const;

  private:
    pid_t holder_ = -1;
};

// Runs `script` with /bin/sh inside `root`, the lines of `input` on its
// standard input and `environment` entries added (as test_support::runChild
// takes them).
test_support::ChildResult shellInRoot(const Root& root, const std::vector<Bind>& binds,
                                      const std::string& script, const std::string& input = {},
                                      const std::vector<std::string>& environment = {});

// `word` quoted for /bin/sh.
std::string quoted(const std::string& word);

}  // namespace trixie
