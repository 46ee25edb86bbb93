// SPDX-License-Identifier: Apache-2.0
// This process's parent as the X server counts processes. In a PID
// namespace of its own (Flatpak, bubblewrap, `unshare --pid`), getppid()
// counts in that namespace while the server names its clients by the pids
// of its own. Where /proc counts as the server does (the server names this
// process's own connection by the pid /proc/self stands for), the parent is
// the one /proc/self/status names; otherwise getppid(). Private to
// peerlet/x11.
#pragma once

#include <cstdint>

#include "peerlet/x11/checked_connection.h"

namespace peerlet::x11 {

// One round trip when this process counts pids otherwise than /proc.
std::int32_t parentAsTheServerCounts(const Connection& connection);

}  // namespace peerlet::x11
