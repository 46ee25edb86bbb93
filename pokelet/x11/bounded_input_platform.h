// SPDX-License-Identifier: Apache-2.0
// The bound on the X server's answers at the input port: a port whose every
// call (its end included) runs another port's under a ::x11::ServerWait, so
// that a server that does not answer within kServerAnswerBound loses its
// connections instead of holding the helper. All but sleep(), whose waiting
// is meant and may be long.
#pragma once

#include <memory>

#include "pokelet/platform.h"

namespace pokelet::x11 {

std::unique_ptr<InputPlatform> boundByServerWait(std::unique_ptr<InputPlatform> port);

}  // namespace pokelet::x11
