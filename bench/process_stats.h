// SPDX-License-Identifier: Apache-2.0
// What /proc tells of a running process: its CPU time and its peak memory.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

// User plus system CPU time of the process so far, on all its threads, in
// milliseconds.
double cpuMillis(pid_t pid);

// Its most resident memory so far (VmHWM) as /proc writes it ("19044 kB");
// "?" when it cannot be read.
std::string peakMemory(pid_t pid);

}  // namespace bench
