// SPDX-License-Identifier: Apache-2.0
#include "pokelet/gnome/shell_windows.h"

#include "pokelet/gnome/session_bus.h"

namespace pokelet::gnome {

// Fetches the window list from the desktop extension and reduces it to the set of pids that own
// windows. The reply is one array of structs, entered once and then read row by row until it ends.
// An empty set means the extension answered with no windows, while nothing means the call or the
// parsing failed.
std::optional<std::set<std::int32_t>> windowOwners(sd_bus* bus) {
    MessagePtr call = newCall(bus, "org.peerlet.Desktop", "/org/peerlet/Desktop",
                              "org.peerlet.Desktop1", "GetWindows");
    MessagePtr reply = callAndWait(bus, call.get());
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(uiiiiiiiiiibbbb)") < 0) {
        return std::nullopt;
    }
    std::set<std::int32_t> owners;
    // Each row: stable sequence, pid, frame and buffer rectangles, monitor,
    // then four flags; only the pid is kept.
    std::uint32_t sequence = 0;
    std::int32_t pid = 0;
    // Two rectangles of four numbers and the monitor make nine; they are read only because the
    // whole struct has to be consumed.
    std::int32_t n[9] = {};
    int flags[4] = {};
    int read = 0;
    // Positive for a row read, 0 at the end of the array, negative when a row does not match the
    // signature.
    while ((read = sd_bus_message_read(reply.get(), "(uiiiiiiiiiibbbb)", &sequence, &pid, &n[0],
                                       &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8],
                                       &flags[0], &flags[1], &flags[2], &flags[3])) > 0) {
        owners.insert(pid);
    }
    // A failure part way drops the pids already gathered, so a partial list never passes for a
    // complete one.
    if (read < 0) {
        return std::nullopt;
    }
    return owners;
}

}  // namespace pokelet::gnome
