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
    if (error != std::errc{} || rest != end || std::to_string(value) != text) {
        return std::nullopt;
    }
    return value;
}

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
    return {*displayID, *request.maxWidth, *request.maxHeight, static_cast<int>(*request.quality)};
}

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
    const double scaled = std::floor(static_cast<double>(length) * scale);
    return scaled < 1 ? 1 : static_cast<std::int64_t>(scaled);
}

}  // namespace

StreamConfiguration scaledConfiguration(const Display& display, std::int64_t maxWidth,
                                        std::int64_t maxHeight) {
    const double width = static_cast<double>(display.width);
    const double height = static_cast<double>(display.height);
    const double scale = std::min(
        {1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height});
    StreamConfiguration config;
    config.width = scaledLength(display.width, scale);
    config.height = scaledLength(display.height, scale);
    config.showsCursor = false;
    config.capturesAudio = false;
    config.ignoreShadowsDisplay = true;
    return config;
}

std::vector<Window> shownOwnerWindows(
    const ShareableContent& content, const std::optional<std::vector<std::uint32_t>>& showWindowIds,
    CapturePlatform& platform) {
    std::vector<Window> shown;
    if (!showWindowIds || showWindowIds->empty() || showWindowIds->size() > kMaxShownWindows) {
        return shown;
    }
    const std::int32_t owner = platform.parentProcessId();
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
    if (largest.width == 0) {
        return;
    }
    const StreamConfiguration size =
        scaledConfiguration(largest, CapturePolicy::maxWidth, CapturePolicy::maxHeight);
    captureEncoder()->prepare(static_cast<int>(size.width), static_cast<int>(size.height));
}

void useBandedEncoding(bool banded) {
    captureEncoder() = std::make_unique<BudgetEncoder>(banded);
}

nlohmann::json capture(const CaptureRequest& request, CapturePlatform& platform) {
    const CapturedImage image = captureImage(request, platform);
    return nlohmann::json{
        {"jpeg", common::base64(image.jpeg.data(), image.jpeg.size())},
        {"width", image.width},
        {"height", image.height},
    };
}

CapturedImage captureImage(const CaptureRequest& request, CapturePlatform& platform) {
    try {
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
    if (orphanOwnerHidden(before, platform) || unlistedWindowsHidden(before)) {
        fail("sensitive_window");
    }

    ContentFilter filter{*display, excludedApplications(before),
                         shownOwnerWindows(*before.content, request.showWindowIds, platform),
                         std::nullopt};
    if (platform.isOperatingSystemAtLeast(14, 2)) {
        filter.includeMenuBar = true;
    }
    const StreamConfiguration config =
        scaledConfiguration(*display, parameters.maxWidth, parameters.maxHeight);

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

    const EncodedView encoded =
        captureEncoder()->encode(image, parameters.quality, parameters.displayID);
    return {encoded.bytes, encoded.width, encoded.height};
}

}  // namespace

}  // namespace peerlet
