// SPDX-License-Identifier: Apache-2.0
// The timestamp of a virtual device's event: milliseconds of the monotonic
// clock, as the compositor's own input events carry them. Private to
// pokelet/wlroots.
#pragma once

#include <chrono>
#include <cstdint>

namespace pokelet::wlroots {

inline std::uint32_t eventTime() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace pokelet::wlroots
