// SPDX-License-Identifier: Apache-2.0
// Standard streams that the starting process found closed. A descriptor the
// helper opens itself (a display connection, a signal pipe) would otherwise
// take the lowest free number, 0, 1 or 2, and the request loop would read
// its own pipe or write answers into a display's protocol stream.
#pragma once

namespace common {

struct StandardStreams {
    bool outputClosed = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; to run
// first in main, before any other descriptor is opened. On standard input
// /dev/null reads as the end of input at once. With standard output closed
// no answer can reach anyone: the caller ends without serving a request.
StandardStreams openClosedStandardStreams();

}  // namespace common
