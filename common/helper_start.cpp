// SPDX-License-Identifier: Apache-2.0
#include "common/helper_start.h"

#include "common/quiet_stderr.h"
#include "common/standard_streams.h"

namespace common {

std::optional<int> startHelper(const ProgramIdentity& program, int argc, const char* const* argv) {
    // Before any descriptor of the helper's own can take a closed stream's
    // number.
    if (openClosedStandardStreams().outputClosed) {
        return 0;
    }
    if (auto status = handleCommandLine(program, argc, argv)) {
        return status;
    }
    // Responses are the only output; whatever a library prints is dropped.
    silenceStandardError();
    return std::nullopt;
}

}  // namespace common
