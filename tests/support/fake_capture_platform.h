// SPDX-License-Identifier: Apache-2.0
// A scriptable stand-in for the capture port. Each content query returns the
// next scripted moment (the last one repeats), and the running applications
// and the window list are those of the moment last returned, so a second
// inventory can see a different world from the first. Every call is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peerlet/platform.h"

namespace test_support {

class FakeCapturePlatform final : public peerlet::CapturePlatform {
  public:
    // What the platform reports between one content query and the next.
    struct Moment {
        // Absent: the query fails with PlatformError.
        std::optional<peerlet::ShareableContent> content = peerlet::ShareableContent{};
        std::map<std::int32_t, peerlet::RunningApplication> running;
        std::optional<nlohmann::json> windowList;  // absent: the list cannot be had
    };

    using Screenshot = std::function<peerlet::Image(const peerlet::ContentFilter&,
                                                    const peerlet::StreamConfiguration&)>;

    std::vector<Moment> moments{Moment{}};  // never empty
    // Answers of the permission check, one per call; the last one repeats.
    std::vector<bool> screenRecording{true};
    // Default: an image of exactly the configured size.
    Screenshot screenshotResult = imageOfConfiguredSize();
    std::int32_t parentPID = 4000;
    std::int32_t selfPID = 4001;
    int osMajor = 14;
    int osMinor = 2;
    // The display descriptions; absent: the list cannot be had.
    std::optional<std::vector<peerlet::DisplayDescription>> displays =
        std::vector<peerlet::DisplayDescription>{};

    // The answer of waitUntilStill; absent: the platform cannot tell.
    std::optional<peerlet::Stillness> stillness;

    // Ordered log: "preflight", "shareableContent", "runningApplication <pid>",
    // "windowList", "screenshot", "displayDescriptions",
    // "waitUntilStill <display> <still> <limit>".
    std::vector<std::string> calls;
    std::vector<peerlet::ContentFilter> filters;
    std::vector<peerlet::StreamConfiguration> configurations;

    int count(const std::string& call) const;

    static Screenshot imageOfConfiguredSize();
    static Screenshot returns(peerlet::Image image);
    static Screenshot fails(const std::string& message);

    bool preflightScreenCaptureAccess() override;
    std::shared_ptr<const peerlet::ShareableContent> shareableContent() override;
    std::optional<peerlet::RunningApplication> runningApplication(std::int32_t pid) override;
    std::optional<nlohmann::json> windowList() override;
    peerlet::Image screenshot(const peerlet::ContentFilter& filter,
                              const peerlet::StreamConfiguration& config) override;
    std::vector<peerlet::DisplayDescription> displayDescriptions() override;
    std::string backendName() override { return "fake"; }
    std::int32_t parentProcessId() override { return parentPID; }
    std::int32_t processId() override { return selfPID; }
    bool isOperatingSystemAtLeast(int major, int minor) override;
    std::optional<peerlet::Stillness> waitUntilStill(std::uint32_t displayID, std::int64_t stillMs,
                                                     std::int64_t limitMs) override;

  private:
    const Moment& current() const;
    std::size_t preflights_ = 0;
    std::size_t queries_ = 0;
};

// A BGRX image of `width` x `height` whose pixels follow `pixel(x, y)`
// (returns 0xXXRRGGBB), with `padding` spare bytes at the end of each row.
peerlet::Image makeImage(int width, int height,
                         const std::function<std::uint32_t(int x, int y)>& pixel, int padding = 0);
peerlet::Image solidImage(int width, int height, std::uint32_t rgb = 0x336699);

}  // namespace test_support
