// SPDX-License-Identifier: Apache-2.0
// The processes that own windows, as the helpers' extension lists the
// shell's windows (org.peerlet.Desktop1.GetWindows).
// Private to pokelet/gnome.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <set>

namespace pokelet::gnome {

// The pids of every window's owner; nothing when the extension does not
// answer.
std::optional<std::set<std::int32_t>> windowOwners(sd_bus* bus);

}  // namespace pokelet::gnome
