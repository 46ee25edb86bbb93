// SPDX-License-Identifier: Apache-2.0
#include "linux/backend_choice.h"

#include <algorithm>
#include <cstdlib>

namespace linux {

Backend chooseBackend(const SessionFacts& facts, const Requirements& needs) {
    if (facts.gnomeExtensionAnswers) {
        return Backend::Gnome;
    }
    if (!facts.waylandDisplaySet || !facts.offeredGlobals) {
        return Backend::X11;
    }
    const auto& offered = *facts.offeredGlobals;
    const bool allOffered = std::all_of(needs.globals.begin(), needs.globals.end(), [&](auto name) {
        return std::find(offered.begin(), offered.end(), name) != offered.end();
    });
    if (!allOffered || (needs.swaySocket && !facts.swaySocketSet)) {
        return facts.gnomeRemoteDesktop ? Backend::Gnome : Backend::Unsupported;
    }
    return Backend::Wlroots;
}

SessionFacts probeSession(GlobalsQuery askCompositor) {
    SessionFacts facts;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    facts.waylandDisplaySet = display != nullptr && *display != '\0';
    const char* sway = std::getenv("SWAYSOCK");
    facts.swaySocketSet = sway != nullptr && *sway != '\0';
    if (facts.waylandDisplaySet) {
        facts.offeredGlobals = askCompositor();
    }
    return facts;
}

}  // namespace linux
