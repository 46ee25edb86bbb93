// SPDX-License-Identifier: Apache-2.0
// Keeps standard error empty: the helpers write nothing there, but libraries
// do on their own (libxcb prints "Authorization required, ..." when the X
// server refuses the connection).
#pragma once

namespace common {

// Points standard error at /dev/null for the rest of the process. Sanitizer
// builds keep their reports on the original standard error.
void silenceStandardError();

}  // namespace common
