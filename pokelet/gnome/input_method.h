// SPDX-License-Identifier: Apache-2.0
// Text through the shell's input method: the extension shipped with the
// helpers commits it to the focused client (org.peerlet.Desktop1.CommitText).
// Private to pokelet/gnome.
#pragma once

#include <systemd/sd-bus.h>

#include <optional>
#include <string>

namespace pokelet::gnome {

// Whether the extension is on the bus.
bool inputMethodAnswers(sd_bus* bus);

// True when the focused client took `utf8` whole, false when no focused
// client takes input-method text (nothing was sent); nothing when the
// extension did not answer.
std::optional<bool> commitText(sd_bus* bus, const std::string& utf8);

}  // namespace pokelet::gnome
