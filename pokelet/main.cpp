// SPDX-License-Identifier: Apache-2.0
// pokelet: mouse and keyboard input for a desktop agent, one JSON request
// per line.
#include <sys/prctl.h>
#include <unistd.h>
#include <array>
#include <cstdio>
#include <string_view>

#include "common/json_lines.h"
#include "common/quiet_stderr.h"
#include "pokelet/loop.h"
#include "pokelet/no_backend.h"
#include "pokelet/x11/x11_input_platform.h"
#include "wayland/backend_choice.h"

namespace {

// What input on a wlroots compositor needs: virtual pointers and keyboards
// on a seat, and the outputs' layout for absolute positions.
constexpr std::array<std::string_view, 5> kWlrootsGlobals = {
    "wl_seat", "wl_output", "zxdg_output_manager_v1", "zwlr_virtual_pointer_manager_v1",
    "zwp_virtual_keyboard_manager_v1"};

// No input backend for wlroots compositors is built yet: a session that
// offers those protocols is refused like one that lacks them, rather than
// sending events to Xwayland, which would deliver them to its own clients
// only.
std::unique_ptr<pokelet::InputPlatform> platformOfSession() {
    const wayland::Requirements needs{kWlrootsGlobals, false};
    if (wayland::chooseBackend(wayland::probeSession(), needs) == wayland::Backend::X11) {
        return pokelet::x11::makeInputPlatform();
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
    auto platform = platformOfSession();
    pokelet::runLoop(STDIN_FILENO, STDOUT_FILENO, *platform);
    return 0;
}
