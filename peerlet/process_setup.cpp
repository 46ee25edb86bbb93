// SPDX-License-Identifier: Apache-2.0
#include "peerlet/process_setup.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/json_lines.h"
#include "peerlet/encode/compressor.h"

namespace peerlet {

namespace {

// A whole capture answer, so that it is written in one go instead of in
// 64 KiB steps that each wait for the host to read. The default limit for
// unprivileged processes; a refusal leaves the pipe as it was.
constexpr int kOutputPipeBytes = 1 << 20;

void widenOutputPipe(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && fcntl(fd, F_GETPIPE_SZ) < kOutputPipeBytes) {
        fcntl(fd, F_SETPIPE_SZ, kOutputPipeBytes);
    }
}

}  // namespace

void setUpProcess() {
    // Every capture allocates frame-sized buffers and frees them again. Serve
    // them from the heap and keep the freed memory, so that the next capture
    // reuses pages that are already mapped instead of faulting in new ones.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    clearEncoderEnvironment();
    common::ignoreBrokenPipe();
    widenOutputPipe(STDOUT_FILENO);
}

}  // namespace peerlet
