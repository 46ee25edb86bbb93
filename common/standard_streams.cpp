// SPDX-License-Identifier: Apache-2.0
#include "common/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace common {
namespace {

bool isClosed(int fd) {
    return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

// /dev/null on `fd`, which is closed: open() takes the lowest free number,
// which is `fd` when every lower one is open.
void openNullOn(int fd) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
}

}  // namespace

StandardStreams openClosedStandardStreams() {
    StandardStreams found;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (isClosed(fd)) {
            openNullOn(fd);
            found.outputClosed = found.outputClosed || fd == STDOUT_FILENO;
        }
    }
    return found;
}

}  // namespace common
