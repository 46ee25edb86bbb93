// A capture backend for a machine without a display: screen recording is
// never permitted, so captures are refused before anything is asked.
#pragma once

#include "peerlet/platform.h"

namespace peerlet {

class NoDisplayPlatform final : public CapturePlatform {
  public:
    bool preflightScreenCaptureAccess() override { return false; }
    std::shared_ptr<const ShareableContent> shareableContent() override;
    std::optional<RunningApplication> runningApplication(std::int32_t) override {
        return std::nullopt;
    }
    std::optional<nlohmann::json> windowList() override { return std::nullopt; }
    Image screenshot(const ContentFilter&, const StreamConfiguration&) override;
    std::int32_t parentProcessId() override;
    std::int32_t processId() override;
    bool isOperatingSystemAtLeast(int, int) override { return true; }
};

}  // namespace peerlet
