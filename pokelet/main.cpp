// SPDX-License-Identifier: Apache-2.0
// pokelet: mouse and keyboard input for a desktop agent, one JSON request
// per line.
#include <sys/prctl.h>
#include <unistd.h>
#include <cstdio>

#include "common/json_lines.h"
#include "common/quiet_stderr.h"
#include "pokelet/loop.h"
#include "pokelet/no_backend.h"
#include "pokelet/stop_signals.h"
#include "pokelet/wayland/wlroots_input_platform.h"
#include "pokelet/x11/x11_input_platform.h"
#include "wayland/backend_choice.h"

namespace {

std::unique_ptr<pokelet::InputPlatform> platformOfSession() {
    const wayland::Requirements needs{pokelet::wayland::requiredGlobals(), false};
    switch (wayland::chooseBackend(wayland::probeSession(), needs)) {
        case wayland::Backend::Wlroots:
            return pokelet::wayland::makeInputPlatform();
        case wayland::Backend::X11:
            return pokelet::x11::makeInputPlatform();
        case wayland::Backend::Unsupported:
            break;
    }
    return pokelet::makeRefusingInputPlatform();
}

}  // namespace

int main() {
    // Responses are the only output; whatever a library prints is dropped.
    common::silenceStandardError();
    // A host that stops reading, or a display that goes away, must fail a
    // write, not kill the process.
    common::ignoreBrokenPipe();
    // The pauses between events are timed sleeps: no timer slack on top.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Responses bypass stdio (one write each); stdout is line-buffered all
    // the same so that nothing written through it could lag behind.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A stop signal ends the loop like the end of the input; leaving main
    // then puts back what the backend changed on the display.
    const int stop = pokelet::watchStopSignals();
    auto platform = platformOfSession();
    pokelet::runLoop(STDIN_FILENO, STDOUT_FILENO, *platform, stop);
    return 0;
}
