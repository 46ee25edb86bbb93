// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/input_method.h"

#include "pokelet/gnome/session_bus.h"

namespace pokelet::gnome {

namespace {

constexpr const char* kDesktopName = "org.peerlet.Desktop";

}  // namespace

bool inputMethodAnswers(sd_bus* bus) {
    return nameHasOwner(bus, kDesktopName);
}

// The two ways of not committing stay apart: false is the extension's own answer, nothing means
// the call failed. typeChunk falls back to keysyms on both.
std::optional<bool> commitText(sd_bus* bus, const std::string& utf8) {
    MessagePtr call =
        newCall(bus, kDesktopName, "/org/peerlet/Desktop", "org.peerlet.Desktop1", "CommitText");
    if (!call || sd_bus_message_append(call.get(), "s", utf8.c_str()) < 0) {
        return std::nullopt;
    }
    MessagePtr reply = callAndWait(bus, call.get());
    // sd-bus stores a "b" value through an int pointer, so this must be an int, not a bool.
    int committed = 0;
    if (!reply || sd_bus_message_read(reply.get(), "b", &committed) < 0) {
        return std::nullopt;
    }
    return committed != 0;
}

}  // namespace pokelet::gnome
