// SPDX-License-Identifier: Apache-2.0
// The request loop of peerlet: one JSON request per line in, one response
// envelope per line out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "peerlet/platform.h"

namespace peerlet {

inline constexpr std::size_t kMaxLineBytes = 65536;

// The response envelope for one input line (without its terminator);
// `length` is the line's full length in bytes.
nlohmann::json respond(const std::string& line, std::size_t length, CapturePlatform& platform);

// Serves lines from `in` until it ends or `out` can no longer be written.
// `prepare`, when given, runs once, at the first moment no line is waiting:
// work that makes the first capture as fast as the next ones never delays
// an answer, and a host that asks only what needs no display never waits
// for one.
void runLoop(int in, int out, CapturePlatform& platform, const std::function<void()>& prepare = {});

}  // namespace peerlet
