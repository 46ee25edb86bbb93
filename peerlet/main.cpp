// SPDX-License-Identifier: Apache-2.0
// peerlet: screenshots for a desktop agent, one JSON request per line.
#include <unistd.h>

#include "common/helper_start.h"
#include "linux/backend_choice.h"
#include "peerlet/capture.h"
#include "peerlet/gnome/gnome_platform.h"
#include "peerlet/kde/kde_platform.h"
#include "peerlet/loop.h"
#include "peerlet/no_backend.h"
#include "peerlet/process_setup.h"
#include "peerlet/wlroots/wlroots_platform.h"
#include "peerlet/x11/x11_platform.h"
#include "wayland/session.h"

namespace {

// What --help and --version say.
constexpr common::ProgramIdentity kProgram{
    "peerlet", "Privacy-preserving screenshots for a desktop agent application."};

std::unique_ptr<peerlet::CapturePlatform> platformOfSession() {
    const linux::Requirements needs{peerlet::wlroots::requiredGlobals(), true};
    linux::SessionFacts facts = linux::probeSession(wayland::offeredGlobals);
    facts.gnomeExtensionAnswers = peerlet::gnome::extensionAnswers();
    switch (linux::chooseBackend(facts, needs)) {
        case linux::Backend::Gnome:
            return peerlet::gnome::makeCapturePlatform();
        case linux::Backend::Wlroots:
            return peerlet::wlroots::makeCapturePlatform();
        case linux::Backend::X11:
            return peerlet::x11::makeCapturePlatform();
        case linux::Backend::Kde:
            return peerlet::kde::makeCapturePlatform();
        case linux::Backend::Unsupported:
            break;
    }
    return peerlet::makeRefusingCapturePlatform();
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = common::startHelper(kProgram, argc, argv)) {
        return *status;
    }
    // Before any encoder runs or any thread starts.
    peerlet::setUpProcess();
    auto platform = platformOfSession();
    peerlet::runLoop(STDIN_FILENO, STDOUT_FILENO, *platform,
                     [&] { peerlet::prepareCaptures(*platform); });
    return 0;
}
