// SPDX-License-Identifier: Apache-2.0
#include "common/version.h"

#include <algorithm>
#include <string>
#include <utility>

namespace common {

std::string_view programVersion() {
    return PEERLET_POKELET_VERSION;
}

int protocolRevision() {
    return PEERLET_POKELET_PROTOCOL_REVISION;
}

nlohmann::json versionData(std::string_view program, std::string_view backend,
                           std::vector<std::string> ops) {
    // Sorts the by-value copy, so the caller's list keeps its order; this has to come before `ops`
    // is moved into the result.
    std::sort(ops.begin(), ops.end());
    // Each inner pair starts with a string, so the braces build an object, not an array.
    return {{"program", std::string(program)},
            {"version", std::string(programVersion())},
            {"protocolRevision", protocolRevision()},
            {"backend", std::string(backend)},
            {"ops", std::move(ops)}};
}

}  // namespace common
