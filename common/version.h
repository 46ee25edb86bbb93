// SPDX-License-Identifier: Apache-2.0
// What a helper says about itself in answer to "version": which program it
// is, its release, the protocol revision it speaks and the platform backend
// it drives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace common {

// The release, as the build's project version sets it ("0.1.0").
std::string_view programVersion();

// The wire protocol's revision. Revision 1 is the first that answers
// "version" (and peerlet's "displays"); a helper that refuses "version"
// speaks the original protocol. From revision 2 on, "version" lists the
// helper's ops.
int protocolRevision();

// {"program", "version", "protocolRevision", "backend", "ops"}, where "ops"
// holds the names of the ops the helper answers, sorted.
nlohmann::json versionData(std::string_view program, std::string_view backend,
                           std::vector<std::string> ops);

}  // namespace common
