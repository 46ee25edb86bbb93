// SPDX-License-Identifier: Apache-2.0
// What the peerlet process sets up before it reads its first request.
#pragma once

namespace peerlet {

// Keeps freed frame-sized buffers mapped for the next capture, clears the
// encoder's environment variables, ignores SIGPIPE and widens standard
// output when it is a pipe. Before any thread starts.
void setUpProcess();

}  // namespace peerlet
