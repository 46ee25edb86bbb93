// SPDX-License-Identifier: Apache-2.0
// The screen lock as systemd-logind knows it, for the session this process
// runs in.
#pragma once

#include <optional>

namespace linux {

// The session's LockedHint, or nothing when the process belongs to no logind
// session or logind cannot be asked.
std::optional<bool> logindLockedHint();

}  // namespace linux
