// SPDX-License-Identifier: Apache-2.0
// One pokelet request line, answered against the fake input port. Each input
// starts from nothing held, so that a finding replays on its own.
#include <cstddef>
#include <cstdint>

#include "fuzz/envelope_check.h"
#include "pokelet/keyboard/key_tables.h"
#include "pokelet/loop.h"
#include "tests/support/fake_input_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pokelet::keyTables();
    const std::string line = fuzz::firstLine(data, size);
    test_support::FakeInputPlatform platform;
    platform.runningPids = {500};
    pokelet::HeldState held;
    fuzz::checkEnvelope(pokelet::respond(line, platform, held), /*idIsInteger=*/false);
    return 0;
}
