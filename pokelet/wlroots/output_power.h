// SPDX-License-Identifier: Apache-2.0
// Outputs' power modes through wlroots' output power manager, bound for each
// question and let go after it. Private to pokelet/wlroots.
#pragma once

#include "wayland/session.h"

namespace pokelet::wlroots {

// Whether the first output's power mode is off; false without that protocol,
// without outputs, or when the compositor does not answer in a few seconds.
bool firstOutputIsOff(::wayland::Session& session);

// Turns every output on; false when the compositor does not offer the
// protocol or the connection fails.
bool turnOutputsOn(::wayland::Session& session);

}  // namespace pokelet::wlroots
