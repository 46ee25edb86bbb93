// SPDX-License-Identifier: Apache-2.0
// The KWin script that reports every window back to peerlet over D-Bus,
// written for both scripting APIs (KWin 5.27's clientList() and
// activeClient, KWin 6's windowList(), stackingOrder and activeWindow).
// Private to peerlet/kde.
#pragma once

#include <string>

namespace peerlet::kde {

// Where the script reports: the object and interface peerlet serves.
inline constexpr const char* kReportPath = "/org/peerlet/WindowList";
inline constexpr const char* kReportInterface = "org.peerlet.WindowList";
inline constexpr const char* kReportMethod = "Report";

// The script's text. Once run, it calls `destination` (a unique bus name)
// at kReportPath with Report(s token, s windows), `windows` being JSON:
// {"active": pid or null, "cursor": {"x","y"} or null, "windows": [{"id",
// "pid", "name", "frame",
// "buffer", "stack", "minimized", "popup", "deleted", "shown", "opacity"}]}
// where "frame" and "buffer" are {"x","y","w","h"} in the compositor's
// logical space, "stack" counts from the bottom (-1: not in KWin's stacking
// order), "shown" says the window is drawn on the current desktop and
// activity, "opacity" is -1 where KWin does not say; or {"error": text}
// when the API failed it.
std::string windowScript(const std::string& destination, const std::string& token);

}  // namespace peerlet::kde
