// SPDX-License-Identifier: Apache-2.0
#include "peerlet/displays.h"

#include <cmath>
#include <string>

#include "peerlet/records.h"

namespace peerlet {

namespace {

// Whole values are written as integers ("1920", not "1920.0").
nlohmann::json number(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
        return static_cast<std::int64_t>(value);
    }
    return value;
}

// The name as valid UTF-8: bytes that are not become U+FFFD, so that the
// response can always be written.
std::string validUtf8(const std::string& name) {
    return nlohmann::json::parse(
               nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .get<std::string>();
}

}  // namespace

nlohmann::json describeDisplays(CapturePlatform& platform) {
    if (!platform.preflightScreenCaptureAccess()) {
        throw CaptureFailure("permission_missing:screenRecording");
    }
    nlohmann::json list = nlohmann::json::array();
    for (const DisplayDescription& d : platform.displayDescriptions()) {
        list.push_back({{"displayId", std::to_string(d.displayID)},
                        {"name", validUtf8(d.name)},
                        {"x", number(d.frame.x)},
                        {"y", number(d.frame.y)},
                        {"width", number(d.frame.width)},
                        {"height", number(d.frame.height)},
                        {"scaleFactor", number(d.scaleFactor)},
                        {"primary", d.primary}});
    }
    return {{"displays", std::move(list)}};
}

}  // namespace peerlet
