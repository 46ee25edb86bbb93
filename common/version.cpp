// SPDX-License-Identifier: Apache-2.0
#include "common/version.h"

#include <string>

namespace common {

// Reports the release and protocol revision compiled in through macros, and combines them with the
// caller's program and backend names in one JSON object.
std::string_view programVersion() {
    return PEERLET_POKELET_VERSION;
}

int protocolRevision() {
    return PEERLET_POKELET_PROTOCOL_REVISION;
}

nlohmann::json versionData(std::string_view program, std::string_view backend) {
    return {{"program", std::string(program)},
            {"version", std::string(programVersion())},
            {"protocolRevision", protocolRevision()},
            {"backend", std::string(backend)}};
}

}  // namespace common
