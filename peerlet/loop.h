// SPDX-License-Identifier: Apache-2.0
// The request loop of peerlet: one JSON request per line in, one response
// envelope per line out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/request_reader.h"
#include "peerlet/platform.h"

namespace peerlet {

inline constexpr std::size_t kMaxLineBytes = 65536;

// How a request line is read: a literal that is a whole number counts as an
// integer in any notation, so that 5.0 is a valid id and 5.5 is not.
inline constexpr common::RequestRules kRequestRules{.wholeLiteralsAsIntegers = true};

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
