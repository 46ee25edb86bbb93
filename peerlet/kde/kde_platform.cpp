// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/kde_platform.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "linux/proc.h"
#include "peerlet/backend_support.h"
#include "peerlet/display_id.h"
#include "peerlet/kde/kwin_link.h"
#include "peerlet/kde/look_reader.h"
#include "peerlet/kde/output_frame.h"
#include "peerlet/kde/screen_capture.h"
#include "peerlet/kde/screenshot_session.h"

namespace peerlet::kde {

namespace {

// Answers the capture port on KWin by passing each question to a connection, a look reader or a
// screenshot session, and keeps what one look leaves for later questions. shareableContent takes
// the look: it stores the window list and host process that windowList and hostBehindParent hand
// out afterwards, and gives the windows to the session that screenshot uses. Those two getters are
// therefore empty before the first look and describe the latest one after it, which is why
// inventory calls shareableContent before them.
class KdeCapturePlatform final : public CapturePlatform {
  public:
    bool preflightScreenCaptureAccess() override;
    std::shared_ptr<const ShareableContent> shareableContent() override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    std::optional<nlohmann::json> windowList() override { return windowList_; }
    Image screenshot(const ContentFilter& filter, const StreamConfiguration& config) override;
    std::vector<DisplayDescription> displayDescriptions() override;
    std::string backendName() override { return "kde"; }
    std::int32_t parentProcessId() override { return ::getppid(); }
    std::optional<std::int32_t> hostBehindParent() override { return hostBehindParent_; }
    std::int32_t processId() override { return ::getpid(); }
    bool isOperatingSystemAtLeast(int, int) override { return true; }

  private:
    KwinLink link_;
    LookReader reader_;
    ScreenshotSession screenshots_;
    // From the latest look.
    std::optional<nlohmann::json> windowList_;
    std::optional<std::int32_t> hostBehindParent_;
    // The KWin connection whose answer `authorised_` is.
    std::string authorisedKwin_;
    bool authorised_ = false;
};

bool KdeCapturePlatform::preflightScreenCaptureAccess() {
    Connections* c = link_.connect();
    if (c == nullptr) {
        return false;
    }
    try {
        const std::string kwin = kwinOrThrow(*c);
        // KWin decides once, when it starts: asked again only of a new KWin.
        if (kwin != authorisedKwin_) {
            // Stored before the name: if this call throws, the old name stays and the next
            // preflight asks again.
            authorised_ = ScreenCapturer::authorised(*c->bus, kwin);
            authorisedKwin_ = kwin;
        }
        return authorised_;
    } catch (const PlatformError&) {
        // A KWin that cannot be reached counts as a refusal, so inventory reports missing
        // permission instead of a platform error.
        return false;
    }
}

std::shared_ptr<const ShareableContent> KdeCapturePlatform::shareableContent() {
    // Read in full before any member changes, so a failed connection or look leaves the previous
    // look's values in place.
    Look look = reader_.read(link_.connectOrThrow());
    hostBehindParent_ = look.hostBehindParent;
    windowList_ = std::move(look.windowList);
    screenshots_.lookRead(std::move(look.windows), look.kwin, *look.content);
    return look.content;
}

std::optional<RunningApplication> KdeCapturePlatform::runningApplication(std::int32_t pid) {
    // Zero and negative ids are not looked up: contentOfWindows lists windows without a process
    // under negative owner ids.
    return runningApplicationOf(pid, pid > 0 ? linux::readProcess(pid) : std::nullopt);
}

Image KdeCapturePlatform::screenshot(const ContentFilter& filter,
                                     const StreamConfiguration& config) {
    requireCapturableSize(config);
    return screenshots_.take(link_, filter, config);
}

std::vector<DisplayDescription> KdeCapturePlatform::displayDescriptions() {
    std::vector<DisplayDescription> displays;
    // Pointer positions lie in the compositor's logical space, counted from
    // the first output's corner as pokelet counts them.
    const auto outputs = link_.connectOrThrow().wayland->outputs();
    for (const ::wayland::Output* o : outputs) {
        Rect frame = frameOf(*o);
        // With the first output at x 1920 and a second at 0, the frames start at 0 and -1920.
        // Without outputs the loop never reaches front().
        frame.x -= outputs.front()->x;
        frame.y -= outputs.front()->y;
        displays.push_back(
            {displayIdForName(o->name), o->name, frame, scaleOf(*o), displays.empty()});
    }
    return displays;
}

}  // namespace

std::unique_ptr<CapturePlatform> makeCapturePlatform() {
    return std::make_unique<KdeCapturePlatform>();
}

}  // namespace peerlet::kde
