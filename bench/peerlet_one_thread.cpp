// SPDX-License-Identifier: Apache-2.0
// peerlet with its banded encoder off: every JPEG in one piece on one
// thread. Only for the benchmarks, which compare the two.
#include <unistd.h>

#include "peerlet/capture.h"
#include "peerlet/loop.h"
#include "peerlet/process_setup.h"
#include "peerlet/x11/x11_platform.h"

int main() {
    peerlet::setUpProcess();
    peerlet::useBandedEncoding(false);
    auto platform = peerlet::x11::makeCapturePlatform();
    peerlet::prepareCaptures(*platform);
    peerlet::runLoop(STDIN_FILENO, STDOUT_FILENO, *platform);
    return 0;
}
