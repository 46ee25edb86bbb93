// SPDX-License-Identifier: Apache-2.0
// pokelet: mouse and keyboard input for a desktop agent, one JSON request
// per line.
#include <sys/prctl.h>
#include <unistd.h>
#include <cstdio>

#include "common/helper_start.h"
#include "common/json_lines.h"
#include "linux/backend_choice.h"
#include "pokelet/gnome/gnome_input_platform.h"
#include "pokelet/kde/kde_input_platform.h"
#include "pokelet/loop.h"
#include "pokelet/no_backend.h"
#include "pokelet/stop_signals.h"
#include "pokelet/wlroots/wlroots_input_platform.h"
#include "pokelet/x11/x11_input_platform.h"
#include "wayland/session.h"

namespace {

// What --help and --version say.
constexpr common::ProgramIdentity kProgram{
    "pokelet", "Synthetic pointer and keyboard input for a desktop agent application."};

std::unique_ptr<pokelet::InputPlatform> platformOfSession() {
    const linux::Requirements needs{pokelet::wlroots::requiredGlobals(), false};
    linux::SessionFacts facts = linux::probeSession(wayland::offeredGlobals);
    facts.gnomeRemoteDesktop = facts.offeredGlobals && pokelet::gnome::remoteDesktopAnswers();
    switch (linux::chooseBackend(facts, needs)) {
        case linux::Backend::Wlroots:
            return pokelet::wlroots::makeInputPlatform();
        case linux::Backend::X11:
            return pokelet::x11::makeInputPlatform();
        case linux::Backend::Kde:
            return pokelet::kde::makeInputPlatform();
        case linux::Backend::Gnome:
            return pokelet::gnome::makeInputPlatform();
        case linux::Backend::Unsupported:
            break;
    }
    return pokelet::makeRefusingInputPlatform();
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = common::startHelper(kProgram, argc, argv)) {
        return *status;
    }
    // A host that stops reading, or a display that goes away, must fail a
    // write, not kill the process.
    common::ignoreBrokenPipe();
    // The pauses between events are timed sleeps: no timer slack on top.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Responses bypass stdio (one write each); stdout is line-buffered all
    // the same so that nothing written through it could lag behind.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A stop signal ends the loop like the end of the input: the loop lets
    // go of what is held, and leaving main puts back what the backend
    // changed on the display.
    const int stop = pokelet::watchStopSignals();
    auto platform = platformOfSession();
    pokelet::runLoop(STDIN_FILENO, STDOUT_FILENO, *platform, stop);
    return 0;
}
