// SPDX-License-Identifier: Apache-2.0
// The "displays" op: the displays a capture can name, each with what a host
// needs to turn pixels of its image into pointer positions.
#pragma once

#include <nlohmann/json.hpp>

#include "peerlet/platform.h"

namespace peerlet {

// {"displays": [{"displayId", "name", "x", "y", "width", "height",
// "scaleFactor", "primary"}, ...]}. Raises CaptureFailure
// "permission_missing:screenRecording" when the screen may not be recorded;
// a failing platform raises PlatformError.
nlohmann::json describeDisplays(CapturePlatform& platform);

}  // namespace peerlet
