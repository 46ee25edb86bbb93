// SPDX-License-Identifier: Apache-2.0
// One peerlet request line, answered against the fake capture port.
#include <cstddef>
#include <cstdint>

#include "fuzz/envelope_check.h"
#include "peerlet/loop.h"
#include "tests/support/fake_capture_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line = fuzz::firstLine(data, size);
    test_support::FakeCapturePlatform platform;
    // The loop hands over at most the limit plus one byte, with the length.
    const std::string kept = line.substr(0, peerlet::kMaxLineBytes + 1);
    fuzz::checkEnvelope(peerlet::respond(kept, line.size(), platform), /*idIsInteger=*/true);
    return 0;
}
