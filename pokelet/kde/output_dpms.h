// SPDX-License-Identifier: Apache-2.0
// The outputs' power modes through KWin's DPMS interface. Private to
// pokelet/kde.
#pragma once

#include "wayland/session.h"

namespace pokelet::kde {

// Whether KWin reports the first output in a power mode other than on. An
// output whose DPMS KWin does not support (a virtual one) never sleeps.
bool firstOutputAsleep(::wayland::Session& session);

// Sets every output that supports DPMS to on; false when KWin offers no
// DPMS interface or the connection fails.
bool turnOutputsOn(::wayland::Session& session);

}  // namespace pokelet::kde
