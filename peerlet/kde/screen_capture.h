// SPDX-License-Identifier: Apache-2.0
// One output's pixels through KWin's org.kde.KWin.ScreenShot2 CaptureScreen,
// handed over through a pipe. Private to peerlet/kde.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peerlet/kde/session_bus.h"

namespace peerlet::kde {

// The error KWin answers a caller its desktop files do not authorise.
inline constexpr const char* kNotAuthorized = "org.kde.KWin.ScreenShot2.Error.NoAuthorized";

struct ScreenPixels {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::uint8_t* data = nullptr;  // bytes B, G, R, X; owned by the capturer
};

class ScreenCapturer {
  public:
    // The output named `output` as the KWin at connection `kwin` draws it,
    // the pointer drawn in where `withCursor`. The pixels stay valid until
    // the next capture. Throws PlatformError when KWin refuses or fails.
    ScreenPixels capture(SessionBus& bus, const std::string& kwin, const std::string& output,
                         bool withCursor);

    // Whether KWin lets this process take screenshots: it refuses an
    // unauthorised caller before it looks at the output's name. Throws
    // PlatformError when KWin cannot be asked.
    static bool authorised(SessionBus& bus, const std::string& kwin);

  private:
    std::vector<std::uint8_t> pixels_;
};

}  // namespace peerlet::kde
