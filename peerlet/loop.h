// SPDX-License-Identifier: Apache-2.0
// The request loop of peerlet: one JSON request per line in, one response
// envelope per line out.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "peerlet/platform.h"

namespace peerlet {

inline constexpr std::size_t kMaxLineBytes = 65536;

// The response envelope for one input line (without its terminator);
// `length` is the line's full length in bytes.
nlohmann::json respond(const std::string& line, std::size_t length, CapturePlatform& platform);

// Serves lines from `in` until it ends or `out` can no longer be written.
void runLoop(int in, int out, CapturePlatform& platform);

}  // namespace peerlet
