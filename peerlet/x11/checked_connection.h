// SPDX-License-Identifier: Apache-2.0
// The display connection as the capture backend uses it: a broken connection
// is a PlatformError. Private to peerlet/x11.
#pragma once

#include "peerlet/platform.h"
#include "x11/connection.h"
#include "x11/reply.h"

namespace peerlet::x11 {

using ::x11::Connection;
using ::x11::Extension;
using ::x11::Reply;

// Throws PlatformError when the connection has broken.
inline void check(const Connection& connection) {
    if (!connection.ok()) {
        throw PlatformError("the display connection is lost");
    }
}

}  // namespace peerlet::x11
