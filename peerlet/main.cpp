// SPDX-License-Identifier: Apache-2.0
// peerlet: screenshots for a desktop agent, one JSON request per line.
#include <unistd.h>

#include "common/json_lines.h"
#include "common/quiet_stderr.h"
#include "peerlet/capture.h"
#include "peerlet/loop.h"
#include "peerlet/no_backend.h"
#include "peerlet/process_setup.h"
#include "peerlet/wayland/wlroots_platform.h"
#include "peerlet/x11/x11_platform.h"
#include "wayland/backend_choice.h"

namespace {

std::unique_ptr<peerlet::CapturePlatform> platformOfSession() {
    const wayland::Requirements needs{peerlet::wayland::requiredGlobals(), true};
    switch (wayland::chooseBackend(wayland::probeSession(), needs)) {
        case wayland::Backend::Wlroots:
            return peerlet::wayland::makeCapturePlatform();
        case wayland::Backend::X11:
            return peerlet::x11::makeCapturePlatform();
        case wayland::Backend::Unsupported:
            break;
    }
    return peerlet::makeRefusingCapturePlatform();
}

}  // namespace

int main() {
    // Responses are the only output; whatever a library prints is dropped.
    common::silenceStandardError();
    // Before any encoder runs or any thread starts.
    peerlet::setUpProcess();
    auto platform = platformOfSession();
    peerlet::runLoop(STDIN_FILENO, STDOUT_FILENO, *platform,
                     [&] { peerlet::prepareCaptures(*platform); });
    return 0;
}
