// SPDX-License-Identifier: Apache-2.0
// What pokelet asks of Plasma on the session bus: the screen lock and
// KWin's screenshot interface. Private to pokelet/kde.
#pragma once

#include <optional>

namespace pokelet::kde {

// The screen locker's answer (org.freedesktop.ScreenSaver on the session
// bus, which KWin serves with its lock screen); where nobody answers there,
// systemd-logind's LockedHint of this process's session; nothing when
// neither answers.
std::optional<bool> screenLocked();

// Whether KWin serves org.kde.KWin.ScreenShot2 on the session bus.
bool screenshotServed();

}  // namespace pokelet::kde
