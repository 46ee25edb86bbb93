// SPDX-License-Identifier: Apache-2.0
// Screenshots of one output through ScreenShot2 with the hidden windows
// painted black, each checked against the look right after it: the windows
// of the look just before are the ones painted over, and the look after
// must find the same. Private to peerlet/kde.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peerlet/kde/kwin_link.h"
#include "peerlet/kde/painted_look.h"
#include "peerlet/kde/screen_capture.h"
#include "peerlet/kde/window_report.h"
#include "peerlet/platform.h"

namespace peerlet::kde {

class ScreenshotSession {
  public:
    // The display of `filter` as KWin draws it, the windows of the latest
    // look that `filter` hides painted black, cut to `config`'s source
    // rectangle; the whole frame black, flagged as a changed display, where
    // the layout changed while it was made. The image borrows pixels kept
    // until the next screenshot. Throws PlatformError where it cannot be
    // made.
    Image take(KwinLink& link, const ContentFilter& filter, const StreamConfiguration& config);

    // The windows of a new look by the KWin at connection `kwin`, checked
    // against what the screenshot just before painted: refused where KWin
    // restarted or the hidden windows changed without a process to blame;
    // a hidden process whose windows changed is added to `content`'s
    // processes with unlisted windows. Kept for the next screenshot once
    // checked.
    void lookRead(std::vector<KwinWindow> windows, const std::string& kwin,
                  ShareableContent& content);

    // No screenshot waits for its check.
    void forgetPainted() { painted_.reset(); }

  private:
    ScreenCapturer capturer_;
    std::vector<KwinWindow> windows_;
    std::string windowsKwin_;
    std::optional<PaintedLook> painted_;
    std::vector<std::uint8_t> regionPixels_;
};

}  // namespace peerlet::kde
