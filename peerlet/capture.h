// The op "capture": one screenshot of one display with the hidden processes
// left out, checked before and after, returned as a base64 JPEG.
#pragma once

#include <nlohmann/json.hpp>

#include "peerlet/platform.h"
#include "peerlet/records.h"

namespace peerlet {

// Returns {"jpeg", "width", "height"}; throws CaptureFailure or PlatformError.
nlohmann::json capture(const CaptureRequest& request, CapturePlatform& platform);

}  // namespace peerlet
