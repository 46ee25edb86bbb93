// SPDX-License-Identifier: Apache-2.0
// Waits for an output to stop changing: screencopy frames copied with
// damage, which the compositor copies only once the output was drawn since
// the previous copy. Private to peerlet/wlroots.
#pragma once

#include <cstdint>

#include "peerlet/platform.h"
#include "peerlet/wlroots/capture_connection.h"

namespace peerlet::wlroots {

// Returns once no copy came for `stillMs` (counted from the call and from
// each copy since), or once `limitMs` have passed. Throws PlatformError
// when the compositor refuses or the connection fails.
Stillness waitForStillOutput(CaptureConnection& connection, wl_output* output, std::int64_t stillMs,
                             std::int64_t limitMs);

}  // namespace peerlet::wlroots
