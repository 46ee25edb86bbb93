// SPDX-License-Identifier: Apache-2.0
#include "pokelet/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace pokelet {
namespace {

// Global because a signal handler gets no context argument. It is set before the handlers are
// installed, so they find a valid descriptor.
int stopWriteEnd = -1;

void onStopSignal(int) {
    // write() may change errno, which the interrupted code could be about to read.
    int saved = errno;
    char byte = 1;
    // A full pipe already says that a signal came.
    [[maybe_unused]] ssize_t ignored = ::write(stopWriteEnd, &byte, 1);
    errno = saved;
}

}  // namespace

int watchStopSignals() {
    int ends[2];
    // Non-blocking, so a full pipe cannot hang the handler.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    stopWriteEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls resume after the handler.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    return ends[0];
}

}  // namespace pokelet
