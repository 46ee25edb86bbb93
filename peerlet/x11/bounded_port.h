// SPDX-License-Identifier: Apache-2.0
// The capture port with every call that may talk to the X server, connecting
// included, held within one ServerWait (x11/server_wait.h): a server that
// stops answering costs a call at most kServerAnswerBound, after which the
// connection breaks and a later call opens another. Private to peerlet/x11.
#pragma once

#include <memory>

#include "peerlet/platform.h"

namespace peerlet::x11 {

std::unique_ptr<CapturePlatform> withinServerBound(std::unique_ptr<CapturePlatform> port);

}  // namespace peerlet::x11
