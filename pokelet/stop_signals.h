// SPDX-License-Identifier: Apache-2.0
// SIGTERM, SIGINT and SIGHUP end pokelet the way the end of its input does,
// so that what it changed on the display is put back before it exits. The
// handlers only write a byte to a pipe, which the request loop watches.
#pragma once

namespace pokelet {

// Installs the handlers; returns the pipe's read end, which becomes
// readable once one of the signals has arrived (-1 when no pipe can be made,
// and the signals keep their default action).
int watchStopSignals();

}  // namespace pokelet
