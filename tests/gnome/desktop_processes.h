// SPDX-License-Identifier: Apache-2.0
// The processes of a private desktop: started in a session of their own
// (optionally inside a chroot), ended by process group, and the session's
// command-line tools run to their end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace gnome_test {

// Whether something accepts connections on the Unix socket at `path`.
bool socketAnswers(const std::string& path);

// Ends a process group started by spawnProcess: SIGTERM, SIGKILL when it
// lingers, and reaps its leader.
void stopGroup(pid_t pid);

// Whether the child `pid` has ended (and reaps it then).
bool exited(pid_t pid);

// Starts `argv` with exactly `env`, in a new session that dies with this
// process, its output into `logFile` (as seen from here; /dev/null when
// empty); inside `root` with chroot when that is not empty.
pid_t spawnProcess(const std::string& root, std::vector<std::string> env,
                   const std::vector<std::string>& argv, const std::string& logFile);

// Runs `argv` as spawnProcess would, to its end; its standard output into
// `output`. True when it exits with status 0.
bool runProcess(const std::string& root, std::vector<std::string> env,
                const std::vector<std::string>& argv, std::string* output);

}  // namespace gnome_test
