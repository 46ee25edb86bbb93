// The capture port on an X11 display, through libxcb. No X type appears here:
// the connection and the frame buffers live behind a private state object.
#pragma once

#include <memory>

#include "peerlet/platform.h"

namespace peerlet {

class X11Platform final : public CapturePlatform {
  public:
    X11Platform();
    ~X11Platform() override;
    X11Platform(const X11Platform&) = delete;
    X11Platform& operator=(const X11Platform&) = delete;

    // True when the display every X client would use can be reached.
    bool preflightScreenCaptureAccess() override;
    std::shared_ptr<const ShareableContent> shareableContent() override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    std::optional<nlohmann::json> windowList() override;
    Image screenshot(const ContentFilter& filter, const StreamConfiguration& config) override;
    // The RandR monitors; when none is marked primary, the first one is.
    std::vector<DisplayDescription> displayDescriptions() override;
    std::string backendName() override { return "x11"; }
    std::int32_t parentProcessId() override;
    std::int32_t processId() override;
    bool isOperatingSystemAtLeast(int major, int minor) override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace peerlet
