// SPDX-License-Identifier: Apache-2.0
#include "tests/support/fake_capture_platform.h"

#include <algorithm>
#include <cstddef>

namespace test_support {

using peerlet::ContentFilter;
using peerlet::Image;
using peerlet::Stillness;
using peerlet::StreamConfiguration;

// Answers capture calls from scripted fields and records the queries and screenshots, so a test
// can check what was asked and in which order. A content query moves the script on, and the
// application and window lookups then read the same moment through current(). Screenshots go to a
// replaceable function, for which the static factories build common behaviours. The free functions
// at the end make the pixel buffers.
int FakeCapturePlatform::count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

FakeCapturePlatform::Screenshot FakeCapturePlatform::imageOfConfiguredSize() {
    return [](const ContentFilter&, const StreamConfiguration& config) {
        return solidImage(static_cast<int>(config.width), static_cast<int>(config.height));
    };
}

FakeCapturePlatform::Screenshot FakeCapturePlatform::returns(Image image) {
    // The closure owns the image and returns a copy, so it can serve repeated screenshots.
    return [image = std::move(image)](const ContentFilter&, const StreamConfiguration&) {
        return image;
    };
}

FakeCapturePlatform::Screenshot FakeCapturePlatform::fails(const std::string& message) {
    return [message](const ContentFilter&, const StreamConfiguration&) -> Image {
        // Thrown when the screenshot is taken, not when this closure is made.
        throw peerlet::PlatformError(message);
    };
}

const FakeCapturePlatform::Moment& FakeCapturePlatform::current() const {
    const std::size_t last = moments.size() - 1;
    // With two moments, the index is 0 before and after the first query, then 1 from the second
    // query on. Lookups made before any query therefore see the first moment.
    return moments[std::min(queries_ == 0 ? 0 : queries_ - 1, last)];
}

bool FakeCapturePlatform::preflightScreenCaptureAccess() {
    calls.push_back("preflight");
    // {false, true} answers false, true, true. The list needs at least one entry, since size() - 1
    // would wrap on an empty one.
    const bool answer = screenRecording[std::min(preflights_, screenRecording.size() - 1)];
    ++preflights_;
    return answer;
}

std::shared_ptr<const peerlet::ShareableContent> FakeCapturePlatform::shareableContent() {
    calls.push_back("shareableContent");
    // Counted before current() is read, and also when the query fails, so a failing moment can be
    // followed by a working one.
    ++queries_;
    const Moment& moment = current();
    if (!moment.content) {
        throw peerlet::PlatformError("content query failed");
    }
    // A copy, so later edits to the script do not alter content already handed out.
    return std::make_shared<const peerlet::ShareableContent>(*moment.content);
}

std::vector<peerlet::DisplayDescription> FakeCapturePlatform::displayDescriptions() {
    calls.push_back("displayDescriptions");
    if (!displays) {
        throw peerlet::PlatformError("display list failed");
    }
    return *displays;
}

std::optional<peerlet::RunningApplication> FakeCapturePlatform::runningApplication(
    std::int32_t pid) {
    calls.push_back("runningApplication " + std::to_string(pid));
    const auto& running = current().running;
    const auto found = running.find(pid);
    if (found == running.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<nlohmann::json> FakeCapturePlatform::windowList() {
    calls.push_back("windowList");
    return current().windowList;
}

Image FakeCapturePlatform::screenshot(const ContentFilter& filter,
                                      const StreamConfiguration& config) {
    calls.push_back("screenshot");
    // Recorded before the callback runs, so a screenshot that throws still leaves its arguments
    // behind.
    filters.push_back(filter);
    configurations.push_back(config);
    return screenshotResult(filter, config);
}

std::optional<Stillness> FakeCapturePlatform::waitUntilStill(std::uint32_t displayID,
                                                             std::int64_t stillMs,
                                                             std::int64_t limitMs) {
    calls.push_back("waitUntilStill " + std::to_string(displayID) + " " + std::to_string(stillMs) +
                    " " + std::to_string(limitMs));
    return stillness;
}

bool FakeCapturePlatform::isOperatingSystemAtLeast(int major, int minor) {
    // The minor version counts only when the majors match: 14.2 satisfies 13.9 and 14.1, but not
    // 14.3 or 15.0.
    return osMajor > major || (osMajor == major && osMinor >= minor);
}

Image makeImage(int width, int height, const std::function<std::uint32_t(int, int)>& pixel,
                int padding) {
    Image image;
    image.width = width;
    image.height = height;
    // Three pixels with 4 bytes of padding give a stride of 16; the padding bytes stay zero.
    image.stride = width * 4 + padding;
    image.pixels.assign(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(height),
                        0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = pixel(x, y);
            // The low byte is blue, so 0x336699 is stored as 99 66 33 ff.
            row[4 * x + 0] = static_cast<std::uint8_t>(rgb);
            row[4 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
            row[4 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);
            row[4 * x + 3] = 0xff;
        }
    }
    return image;
}

Image solidImage(int width, int height, std::uint32_t rgb) {
    // Only one row is computed pixel by pixel; the rest are copies of it.
    Image image = makeImage(width, 1, [rgb](int, int) { return rgb; });
    image.height = height;
    // A separate copy, because a vector must not insert a range of its own elements.
    std::vector<std::uint8_t> row = image.pixels;
    // The clamp keeps a negative height from turning into a huge size.
    image.pixels.reserve(row.size() * static_cast<std::size_t>(std::max(height, 0)));
    for (int y = 1; y < height; ++y) {
        image.pixels.insert(image.pixels.end(), row.begin(), row.end());
    }
    return image;
}

}  // namespace test_support
