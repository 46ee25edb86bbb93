// SPDX-License-Identifier: Apache-2.0
// The request loop of pokelet: one JSON request per line in, one response
// envelope per line out, in order.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/request_reader.h"
#include "pokelet/keyboard/held_state.h"
#include "pokelet/platform.h"

namespace pokelet {

// Deepest nesting of arrays and objects a request line may have. Deeper
// lines are refused as "invalid_json": echoing a value means copying and
// serialising it, and both recurse once per level.
inline constexpr int kMaxJsonDepth = 512;

// Longest line that is parsed. A longer line is answered as "invalid_json"
// and only this much of it is kept, so memory stays bounded whatever the
// host sends: a parsed line takes up to about 25 times its size.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1024} * 1024;

// How a request line is read: numbers keep the kind their literal has (2.0
// is echoed as a float), and nesting is bounded.
inline constexpr common::RequestRules kRequestRules{.maxDepth = kMaxJsonDepth};

// Runs the operation named by the request's "op"; raises HelperError.
nlohmann::json handle(const nlohmann::json& request, InputPlatform& platform, HeldState& held);

// The response envelope for one input line (without its terminator).
nlohmann::json respond(std::string_view line, InputPlatform& platform, HeldState& held);

// Builds the key tables, starts with nothing held, and serves lines from
// `in` until it ends, `out` can no longer be written, or `stop` (when not
// -1) becomes readable. Between lines it gives the platform its idle calls.
// However it ends, it lets go of what is still held (releaseAtExit).
void runLoop(int in, int out, InputPlatform& platform, int stop = -1);

}  // namespace pokelet
