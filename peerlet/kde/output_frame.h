// SPDX-License-Identifier: Apache-2.0
// An output's place in the compositor's logical space and its pixels per
// logical unit. Private to peerlet/kde.
#pragma once

#include "peerlet/platform.h"
#include "wayland/session.h"

namespace peerlet::kde {

inline Rect frameOf(const ::wayland::OutputState& o) {
    return Rect{static_cast<double>(o.x), static_cast<double>(o.y), static_cast<double>(o.width),
                static_cast<double>(o.height)};
}

inline double scaleOf(const ::wayland::OutputState& o) {
    return o.width > 0 ? static_cast<double>(o.pixelWidth) / o.width : 1.0;
}

}  // namespace peerlet::kde
