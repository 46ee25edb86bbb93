// SPDX-License-Identifier: Apache-2.0
#include "peerlet/no_backend.h"

#include <unistd.h>

namespace peerlet {

namespace {

// Refuses through the preflight answer; calls that would have to deliver screen content throw, and
// lookups report nothing. The process ids are real, so requests that only plan over given records
// still work.
class RefusingCapturePlatform final : public CapturePlatform {
  public:
    bool preflightScreenCaptureAccess() override { return false; }
    std::shared_ptr<const ShareableContent> shareableContent() override {
        throw PlatformError("no capture backend for this session");
    }
    std::optional<RunningApplication> runningApplication(std::int32_t) override {
        return std::nullopt;
    }
    std::optional<nlohmann::json> windowList() override { return std::nullopt; }
    Image screenshot(const ContentFilter&, const StreamConfiguration&) override {
        throw PlatformError("no capture backend for this session");
    }
    std::vector<DisplayDescription> displayDescriptions() override {
        // A PlatformError is not a CaptureFailure, so one that reaches answer() becomes
        // "capture_failed".
        throw PlatformError("no capture backend for this session");
    }
    std::string backendName() override { return "none"; }
    std::int32_t parentProcessId() override { return ::getppid(); }
    std::int32_t processId() override { return ::getpid(); }
    // Lets a capture request past the version test in answer(), so that captureImage decides how
    // it is refused.
    bool isOperatingSystemAtLeast(int, int) override { return true; }
};

}  // namespace

std::unique_ptr<CapturePlatform> makeRefusingCapturePlatform() {
    return std::make_unique<RefusingCapturePlatform>();
}

}  // namespace peerlet
