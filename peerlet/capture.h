// SPDX-License-Identifier: Apache-2.0
// The op "capture": one screenshot of one display with the hidden processes
// left out, checked before and after, returned as a base64 JPEG.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "peerlet/platform.h"
#include "peerlet/records.h"

namespace peerlet {

// The JPEG of a capture and the pixel size of the image it encodes.
struct CapturedImage {
    std::span<const std::uint8_t> jpeg;  // valid until the next capture
    int width = 0;
    int height = 0;
    // With "region": the image's pixels per point of the region.
    std::optional<double> pixelsPerPoint{};
    // With "settle": how the wait for a still display ended.
    std::optional<Stillness> settled{};
};

// The longest wait "settle" may ask for, and the longest any wait lasts.
inline constexpr std::int64_t kSettleCeilingMs = 2000;

// Throws CaptureFailure or PlatformError.
CapturedImage captureImage(const CaptureRequest& request, CapturePlatform& platform);

// The same as {"jpeg" (base64), "width", "height"}, and the members of
// what was asked beyond those.
nlohmann::json capture(const CaptureRequest& request, CapturePlatform& platform);

// The answer's data for an image: "jpeg" (base64), "width", "height", and
// "pixelsPerPoint", "settleWaitMs" and "settled" where they are set.
nlohmann::json captureData(const CapturedImage& image);

// Whether the answer carries members beyond "jpeg", "width" and "height".
bool hasAddedMembers(const CapturedImage& image);

// Readies what captures use before the first capture: one inventory is
// taken and dropped, and the encoder's buffers and threads are made for the
// largest display at the largest output size.
// Failures are ignored; the first capture then does the work itself.
void prepareCaptures(CapturePlatform& platform);

// Whether large images are encoded in bands on two threads (the default)
// or in one piece on one; for benchmarks that compare the two.
void useBandedEncoding(bool banded);

// The windows of the parent process named by `showWindowIds`, in snapshot
// order; none when no ids, or more than four, are given.
std::vector<Window> shownOwnerWindows(
    const ShareableContent& content, const std::optional<std::vector<std::uint32_t>>& showWindowIds,
    CapturePlatform& platform);

// The output size for a display fitted into the bounds, never enlarged and
// never below 1 x 1.
StreamConfiguration scaledConfiguration(const Display& display, std::int64_t maxWidth,
                                        std::int64_t maxHeight);

// The output size for a region of a display: its pixels (its points times
// the display's scale factor), fitted into the bounds like a display.
StreamConfiguration regionConfiguration(const Display& display, const CaptureRegion& region,
                                        std::int64_t maxWidth, std::int64_t maxHeight);

// Whether the region lies inside the display's points and is not empty.
bool regionInside(const Display& display, const CaptureRegion& region);

}  // namespace peerlet
