// SPDX-License-Identifier: Apache-2.0
#include "common/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace common {

void silenceStandardError() {
#if defined(__SANITIZE_ADDRESS__)
    int reports = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (reports >= 0) {
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(reports)));
    }
#endif
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        return;
    }
    // When standard error was closed, open() gave its number back already.
    if (null != STDERR_FILENO) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
}

}  // namespace common
