// SPDX-License-Identifier: Apache-2.0
// What GNOME says about the displays' power and the screen lock: Mutter's
// DisplayConfig PowerSaveMode (0 on; 1, 2, 3 standby, suspend, off; -1 when
// it cannot say) and the shell's org.gnome.ScreenSaver, with logind's
// LockedHint where the shell has no lock screen to ask.
// Private to pokelet/gnome.
#pragma once

#include <systemd/sd-bus.h>

#include <optional>

namespace pokelet::gnome {

// Whether Mutter has the displays in a power saving mode; nothing when it
// does not answer.
std::optional<bool> displaysAsleep(sd_bus* bus);

// Turns the displays on where Mutter has them in a power saving mode: true
// once Mutter reports them on (or cannot control their power, so they stay
// on).
bool turnDisplaysOn(sd_bus* bus);

// Whether the screen is locked; nothing when neither the shell nor logind
// can say.
std::optional<bool> screenLocked(sd_bus* bus);

}  // namespace pokelet::gnome
