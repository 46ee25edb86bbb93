// SPDX-License-Identifier: Apache-2.0
#include "wayland/backend_choice.h"

#include <algorithm>
#include <cstdlib>

#include "wayland/session.h"

namespace wayland {

// Turns what is known of the session into a backend choice. probeSession() gathers the environment
// variables and the compositor's globals, chooseBackend() weighs them against one helper's needs,
// and backendName() puts the result into text. chooseBackend() reads nothing but its arguments, so
// the probe has to run first.
Backend chooseBackend(const SessionFacts& facts, const Requirements& needs) {
    if (!facts.waylandDisplaySet || !facts.offeredGlobals) {
        return Backend::X11;
    }
    const auto& offered = *facts.offeredGlobals;
    // An empty list of needed globals counts as fully offered.
    const bool allOffered = std::all_of(needs.globals.begin(), needs.globals.end(), [&](auto name) {
        return std::find(offered.begin(), offered.end(), name) != offered.end();
    });
    if (!allOffered || (needs.swaySocket && !facts.swaySocketSet)) {
        return Backend::Unsupported;
    }
    return Backend::Wlroots;
}

SessionFacts probeSession() {
    SessionFacts facts;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    facts.waylandDisplaySet = display != nullptr && *display != '\0';
    const char* sway = std::getenv("SWAYSOCK");
    facts.swaySocketSet = sway != nullptr && *sway != '\0';
    if (facts.waylandDisplaySet) {
        // The names are copied out because the session, and its connection, end with this block. A
        // failed open leaves offeredGlobals without a value, and chooseBackend() then picks X11.
        if (auto session = Session::open()) {
            std::vector<std::string> names;
            for (const auto& g : session->globals()) {
                names.push_back(g.interface);
            }
            facts.offeredGlobals = std::move(names);
        }
    }
    return facts;
}

std::string_view backendName(Backend backend) {
    switch (backend) {
        case Backend::Wlroots:
            return "wlroots";
        case Backend::X11:
            return "x11";
        case Backend::Unsupported:
            break;
    }
    return "none";
}

}  // namespace wayland
