// SPDX-License-Identifier: Apache-2.0
// The values that cross between the host and peerlet: the decoded request,
// process records, and the error value that carries a wire code.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace peerlet {

struct ProcessRecord {
    std::int32_t pid = 0;
    std::optional<std::string> scBundleId;
    std::optional<std::string> runningBundleId;
    std::optional<std::string> scName;
    std::optional<std::string> localizedName;
    std::optional<std::string> path;
    // Names the process's windows carry, each matched like a name. They are
    // left out of the identity: a window opening or closing changes what the
    // process is only when it changes whether the process is hidden.
    std::vector<std::string> windowNames{};

    // bundle ids, name and path, trimmed and joined with "|".
    std::string identity() const;

    bool operator==(const ProcessRecord&) const = default;
};

// A rectangle of a display in its points, relative to the display's frame.
struct CaptureRegion {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct CaptureRequest {
    std::int64_t id = 0;
    std::string op;
    std::optional<std::string> displayId;
    std::optional<std::int64_t> maxWidth;
    std::optional<std::int64_t> maxHeight;
    std::optional<std::int64_t> quality;
    std::optional<std::int32_t> ownerPID;
    std::optional<std::vector<ProcessRecord>> records;
    std::optional<std::vector<ProcessRecord>> after;
    std::optional<std::vector<ProcessRecord>> orphans;
    std::optional<std::vector<std::uint32_t>> showWindowIds;
    std::optional<CaptureRegion> region{};
    std::optional<bool> cursor{};
    std::optional<std::int64_t> settle{};
};

// A failure with the code the response carries.
struct CaptureFailure : std::runtime_error {
    explicit CaptureFailure(const std::string& errorCode)
        : std::runtime_error(errorCode), code(errorCode) {}
    std::string code;
};

// Decodes one request, as the request reader gave it under kRequestRules;
// nothing when any member breaks the decoding rules.
std::optional<CaptureRequest> decodeCaptureRequest(const nlohmann::json& value);

}  // namespace peerlet
