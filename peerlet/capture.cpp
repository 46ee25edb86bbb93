// SPDX-License-Identifier: Apache-2.0
#include "peerlet/capture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "common/base64.h"
#include "peerlet/encode/budget.h"
#include "peerlet/inventory.h"
#include "peerlet/policy.h"

namespace peerlet {

namespace {

constexpr std::int64_t kMaxQuality = 70;
constexpr std::size_t kMaxShownWindows = 4;
// A region's corner and sides; any larger lies outside every display.
constexpr std::int64_t kMaxRegionCorner = 65535;
constexpr std::int64_t kMaxRegionSide = 65536;

// Holds a request's values once validated() has accepted them. The zero defaults of the bounds and
// the quality lie outside the accepted ranges.
struct CaptureParameters {
    std::uint32_t displayID = 0;
    std::int64_t maxWidth = 0;
    std::int64_t maxHeight = 0;
    int quality = 0;
};

[[noreturn]] void fail(const char* code) {
    throw CaptureFailure(code);
}

// A display id must be the canonical decimal text of an unsigned 32-bit
// number: no sign, no leading zero, no spaces.
std::optional<std::uint32_t> parseDisplayId(const std::string& text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    // Three checks are needed: "4294967296" overflows and sets the error, "12a" stops before the
    // end, and "007" parses to 7 but fails the round trip because "7" differs from it.
    if (error != std::errc{} || rest != end || std::to_string(value) != text) {
        return std::nullopt;
    }
    return value;
}

// Both ends are inclusive, and an absent value counts as out of range.
bool within(const std::optional<std::int64_t>& value, std::int64_t low, std::int64_t high) {
    return value && *value >= low && *value <= high;
}

CaptureParameters validated(const CaptureRequest& request) {
    const auto displayID = request.displayId ? parseDisplayId(*request.displayId) : std::nullopt;
    if (!displayID || !within(request.maxWidth, 1, CapturePolicy::maxWidth) ||
        !within(request.maxHeight, 1, CapturePolicy::maxHeight) ||
        !within(request.quality, 1, kMaxQuality)) {
        fail("invalid_capture_request");
    }
    if (const auto& r = request.region;
        r && (!within(r->x, 0, kMaxRegionCorner) || !within(r->y, 0, kMaxRegionCorner) ||
              !within(r->width, 1, kMaxRegionSide) || !within(r->height, 1, kMaxRegionSide))) {
        fail("invalid_capture_request");
    }
    if (request.settle && !within(request.settle, 1, kSettleCeilingMs)) {
        fail("invalid_capture_request");
    }
    return {*displayID, *request.maxWidth, *request.maxHeight, static_cast<int>(*request.quality)};
}

// The result points into `content.displays`, so the snapshot must outlive it; null means the id is
// not listed.
const Display* findDisplay(const ShareableContent& content, std::uint32_t displayID) {
    const auto found =
        std::find_if(content.displays.begin(), content.displays.end(),
                     [&](const Display& display) { return display.displayID == displayID; });
    return found == content.displays.end() ? nullptr : &*found;
}

bool orphanOwnerHidden(const Inventory& inventory, CapturePlatform& platform) {
    return CapturePolicy::orphanWindowsHidden(inventory.orphanOwners, platform.parentProcessId(),
                                              CapturePolicy::hiddenApps(), platform.processId(),
                                              platform.hostBehindParent());
}

// A hidden process that may show windows the content does not list (its
// popups and menus) could appear in the image.
bool unlistedWindowsHidden(const Inventory& inventory) {
    const auto& processes = inventory.content->processesWithUnlistedWindows;
    return std::any_of(processes.begin(), processes.end(),
                       [&](std::int32_t pid) { return inventory.plan.excludedPIDs.contains(pid); });
}

// An excluded pid without a listed application yields no entry here, so the filter cannot name it.
// That is why orphan owners have a check of their own that refuses the capture.
std::vector<Application> excludedApplications(const Inventory& inventory) {
    std::vector<Application> excluded;
    for (const auto& application : inventory.content->applications) {
        if (inventory.plan.excludedPIDs.contains(application.processID)) {
            excluded.push_back(application);
        }
    }
    return excluded;
}

std::int64_t scaledLength(std::int64_t length, double scale) {
    // Rounding down keeps a side from growing past its scaled length, and the floor of 1 covers
    // very thin displays: 3 pixels at scale 0.25 give 0.75, then 0, then 1.
    const double scaled = std::floor(static_cast<double>(length) * scale);
    return scaled < 1 ? 1 : static_cast<std::int64_t>(scaled);
}

// `width` x `height` fitted into the bounds, never enlarged.
StreamConfiguration fittedConfiguration(std::int64_t width, std::int64_t height,
                                        std::int64_t maxWidth, std::int64_t maxHeight) {
    const double scale = std::min({1.0, static_cast<double>(maxWidth) / static_cast<double>(width),
                                   static_cast<double>(maxHeight) / static_cast<double>(height)});
    StreamConfiguration config;
    config.width = scaledLength(width, scale);
    config.height = scaledLength(height, scale);
    config.showsCursor = false;
    config.capturesAudio = false;
    config.ignoreShadowsDisplay = true;
    return config;
}

}  // namespace

StreamConfiguration scaledConfiguration(const Display& display, std::int64_t maxWidth,
                                        std::int64_t maxHeight) {
    return fittedConfiguration(display.width, display.height, maxWidth, maxHeight);
}

bool regionInside(const Display& display, const CaptureRegion& region) {
    return region.x >= 0 && region.y >= 0 && region.width >= 1 && region.height >= 1 &&
           region.x + region.width <= display.width && region.y + region.height <= display.height;
}

StreamConfiguration regionConfiguration(const Display& display, const CaptureRegion& region,
                                        std::int64_t maxWidth, std::int64_t maxHeight) {
    const double scale = display.scaleFactor > 0 ? display.scaleFactor : 1.0;
    auto pixels = [&](std::int64_t points) {
        return std::max<std::int64_t>(1, std::llround(static_cast<double>(points) * scale));
    };
    StreamConfiguration config =
        fittedConfiguration(pixels(region.width), pixels(region.height), maxWidth, maxHeight);
    config.sourceRect = Rect{static_cast<double>(region.x), static_cast<double>(region.y),
                             static_cast<double>(region.width), static_cast<double>(region.height)};
    return config;
}

std::vector<Window> shownOwnerWindows(
    const ShareableContent& content, const std::optional<std::vector<std::uint32_t>>& showWindowIds,
    CapturePlatform& platform) {
    std::vector<Window> shown;
    // Too many ids void the whole list; it is not cut down to the first four.
    if (!showWindowIds || showWindowIds->empty() || showWindowIds->size() > kMaxShownWindows) {
        return shown;
    }
    const std::int32_t owner = platform.parentProcessId();
    // Walking the snapshot instead of the ids means a repeated id adds its window once, and an id
    // that is unknown or belongs to another process is silently ignored.
    for (const auto& window : content.windows) {
        const bool requested = std::find(showWindowIds->begin(), showWindowIds->end(),
                                         window.windowID) != showWindowIds->end();
        if (requested && window.owningApplication && window.owningApplication->processID == owner) {
            shown.push_back(window);
        }
    }
    return shown;
}

namespace {

CapturedImage capturedImage(const CaptureRequest& request, CapturePlatform& platform);

// Returns the owning pointer by reference so that useBandedEncoding can replace the encoder for
// all later users.
std::unique_ptr<BudgetEncoder>& captureEncoder() {
    // Kept for the life of the process: its buffers, and its worker thread,
    // which is joined when the process exits.
    static std::unique_ptr<BudgetEncoder> encoder = std::make_unique<BudgetEncoder>(true);
    return encoder;
}

}  // namespace

void prepareCaptures(CapturePlatform& platform) {
    std::vector<DisplayDescription> displays;
    try {
        displays = platform.displayDescriptions();
    } catch (...) {
        return;
    }
    try {
        // One inventory, dropped: the window walk, the process lookups and
        // the policy's text handling (ICU's data) run once before they count.
        (void)inventory(platform);
    } catch (...) {
    }
    Display largest;
    for (const auto& d : displays) {
        const auto width = static_cast<std::int64_t>(d.frame.width);
        const auto height = static_cast<std::int64_t>(d.frame.height);
        if (width > 0 && height > 0 && width * height > largest.width * largest.height) {
            largest.width = width;
            largest.height = height;
        }
    }
    // Still zero when no display has a positive size; going on would divide by zero in
    // scaledConfiguration.
    if (largest.width == 0) {
        return;
    }
    const StreamConfiguration size =
        scaledConfiguration(largest, CapturePolicy::maxWidth, CapturePolicy::maxHeight);
    captureEncoder()->prepare(static_cast<int>(size.width), static_cast<int>(size.height));
}

void useBandedEncoding(bool banded) {
    // The assignment destroys the previous encoder along with its kept bands, so this must not
    // overlap a capture.
    captureEncoder() = std::make_unique<BudgetEncoder>(banded);
}

bool hasAddedMembers(const CapturedImage& image) {
    return image.pixelsPerPoint || image.settled;
}

nlohmann::json captureData(const CapturedImage& image) {
    nlohmann::json data{
        {"jpeg", common::base64(image.jpeg.data(), image.jpeg.size())},
        {"width", image.width},
        {"height", image.height},
    };
    if (image.pixelsPerPoint) {
        data["pixelsPerPoint"] = *image.pixelsPerPoint;
    }
    if (image.settled) {
        data["settleWaitMs"] = image.settled->waitedMs;
        data["settled"] = image.settled->still;
    }
    return data;
}

nlohmann::json capture(const CaptureRequest& request, CapturePlatform& platform) {
    return captureData(captureImage(request, platform));
}

CapturedImage captureImage(const CaptureRequest& request, CapturePlatform& platform) {
    try {
        // Everything runs inside the try, so even a request rejected by validation drops the kept
        // bands.
        return capturedImage(request, platform);
    } catch (...) {
        // After a failure the next capture encodes every band afresh.
        captureEncoder()->forgetBands();
        throw;
    }
}

namespace {

CapturedImage capturedImage(const CaptureRequest& request, CapturePlatform& platform) {
    const CaptureParameters parameters = validated(request);
    // The wait comes before the first look, so that the look and the
    // screenshot stay as close together as without it.
    std::optional<Stillness> settled;
    if (request.settle) {
        settled = platform.waitUntilStill(parameters.displayID, *request.settle, kSettleCeilingMs);
    }
    // The encoder's second thread gets going while the screen is read.
    captureEncoder()->expect();

    const Inventory before = inventory(platform);
    const Display* display = findDisplay(*before.content, parameters.displayID);
    if (display == nullptr || display->width <= 0 || display->height <= 0) {
        fail("capture_failed");
    }
    if (before.content->applications.empty()) {
        fail("nothing_capturable");
    }
    if (request.region && !regionInside(*display, *request.region)) {
        fail("invalid_capture_request");
    }
    if (request.settle && !settled) {
        // The platform cannot tell when the display is still.
        fail("capture_failed");
    }
    if (orphanOwnerHidden(before, platform) || unlistedWindowsHidden(before)) {
        fail("sensitive_window");
    }

    ContentFilter filter{*display, excludedApplications(before),
                         shownOwnerWindows(*before.content, request.showWindowIds, platform),
                         std::nullopt};
    if (platform.isOperatingSystemAtLeast(14, 2)) {
        filter.includeMenuBar = true;
    }
    StreamConfiguration config =
        request.region ? regionConfiguration(*display, *request.region, parameters.maxWidth,
                                             parameters.maxHeight)
                       : scaledConfiguration(*display, parameters.maxWidth, parameters.maxHeight);
    config.showsCursor = request.cursor.value_or(false);
    // A part of the display, or the display with the pointer drawn in, is
    // not the image the encoder's bands of the display show: it is encoded
    // with bands of its own.
    const bool wholeDisplay = !request.region && !config.showsCursor;

    const Image image = platform.screenshot(filter, config);
    if (image.empty()) {
        // The service answered with neither an image nor an error.
        fail("capture_failed");
    }

    // The world right after the screenshot must still be the one the filter
    // was planned for; the second snapshot is dropped once compared.
    {
        const Inventory after = inventory(platform);
        if (auto code = CapturePolicy::postCheck(before.plan, after.plan)) {
            throw CaptureFailure(*code);
        }
        if (orphanOwnerHidden(after, platform) || unlistedWindowsHidden(after)) {
            fail("sensitive_window");
        }
        const Display* now = findDisplay(*after.content, parameters.displayID);
        if (now == nullptr || now->frame != display->frame || now->width != display->width ||
            now->height != display->height) {
            fail("frame_changed");
        }
    }
    if (image.width != config.width || image.height != config.height || image.displayChanged) {
        fail("frame_changed");
    }

    const EncodedView encoded = captureEncoder()->encode(
        image, parameters.quality,
        wholeDisplay ? std::optional<std::uint64_t>(parameters.displayID) : std::nullopt);
    CapturedImage captured{encoded.bytes, encoded.width, encoded.height};
    if (request.region) {
        captured.pixelsPerPoint =
            static_cast<double>(encoded.width) / static_cast<double>(request.region->width);
    }
    captured.settled = settled;
    return captured;
}

}  // namespace

}  // namespace peerlet
