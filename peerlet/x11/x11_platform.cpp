// SPDX-License-Identifier: Apache-2.0
// The capture port's calls, translated to the capture session of the live
// connection and to what the backend keeps from one connection to the next.
#include "peerlet/x11/x11_platform.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "peerlet/backend_support.h"
#include "peerlet/cover.h"
#include "peerlet/x11/bounded_port.h"
#include "peerlet/x11/capture_session.h"
#include "peerlet/x11/inventory.h"
#include "peerlet/x11/pointer_image.h"
#include "peerlet/x11/recent_cover.h"
#include "peerlet/x11/still_screen.h"
#include "peerlet/x11/xwayland.h"

namespace peerlet::x11 {

namespace {

Box boxOf(const Rect& r) {
    auto x0 = static_cast<std::int32_t>(r.x);
    auto y0 = static_cast<std::int32_t>(r.y);
    return {x0, y0, x0 + static_cast<std::int32_t>(r.width),
            y0 + static_cast<std::int32_t>(r.height)};
}

HidingRule hidingRuleOf(const ContentFilter& filter) {
    HidingRule rule;
    for (const auto& app : filter.excludedApplications) {
        rule.excludedPids.insert(app.processID);
    }
    for (const auto& w : filter.exceptingWindows) {
        rule.exceptedWindows.insert(w.windowID);
    }
    return rule;
}

// The part of the display the configuration names, in root coordinates
// (a point is a pixel here).
Box areaOf(const Display& display, const StreamConfiguration& config) {
    Rect shown = display.frame;
    if (config.sourceRect) {
        shown = Rect{display.frame.x + config.sourceRect->x, display.frame.y + config.sourceRect->y,
                     config.sourceRect->width, config.sourceRect->height};
    }
    return boxOf(shown);
}

// The frame's pixels copied into `into`, with the pointer drawn over them:
// the grabber's frame stays as the screen showed it, for the next capture.
FramePixels withPointer(const FramePixels& frame, const Box& area, const PointerImage& pointer,
                        std::vector<std::uint8_t>& into) {
    const std::size_t bytes =
        static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height);
    into.assign(frame.data, frame.data + bytes);
    drawPointer(pointer, into.data(), frame.stride, area);
    FramePixels drawn = frame;
    drawn.data = into.data();
    return drawn;
}

Image imageOf(CapturedFrame shot, const StreamConfiguration& config) {
    const FramePixels& frame = shot.frame;
    Image image;
    image.width = static_cast<int>(config.width);
    image.height = static_cast<int>(config.height);
    image.frame = shot.number;
    image.changes = std::move(shot.changes);
    image.nextChangesKnown = shot.nextChangesKnown;
    if (image.width == frame.width && image.height == frame.height) {
        // Encoded straight from the grabbed frame: no copy.
        image.stride = frame.stride;
        image.borrowed = frame.data;
        image.borrowedBytes =
            static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height);
        return image;
    }
    // Scaled by the encoder, band by band, from the grabbed frame.
    image.stride = image.width * 4;
    image.scaledFrom = Image::Unscaled{frame.data, frame.width, frame.height, frame.stride};
    return image;
}

class X11CapturePlatform final : public CapturePlatform {
  public:
    explicit X11CapturePlatform(XwaylandCheck xwayland) : xwayland_(std::move(xwayland)) {}

    // Under Xwayland the X server sees only its own clients' windows and
    // draws the rest black: there is no screen to record, so the answer is
    // no rather than a black image.
    bool preflightScreenCaptureAccess() override {
        const CaptureSession* session = tryConnect();
        return session != nullptr && !session->xwayland();
    }
    std::shared_ptr<const ShareableContent> shareableContent() override {
        CaptureSession& session = connected();
        return inventory_.take(session.windows(), session.display());
    }
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    std::optional<nlohmann::json> windowList() override;
    Image screenshot(const ContentFilter& filter, const StreamConfiguration& config) override;
    // Damage on the root window of a connection kept for these waits.
    std::optional<Stillness> waitUntilStill(std::uint32_t displayID, std::int64_t stillMs,
                                            std::int64_t limitMs) override;
    // The RandR monitors; the main one is primary.
    std::vector<DisplayDescription> displayDescriptions() override;
    std::string backendName() override { return "x11"; }
    std::int32_t parentProcessId() override { return inventory_.parent().value_or(::getppid()); }
    std::optional<std::int32_t> hostBehindParent() override {
        return inventory_.hostBehindParent();
    }
    std::int32_t processId() override { return ::getpid(); }
    bool isOperatingSystemAtLeast(int, int) override { return true; }
    // Between requests, the windows' structure and drawing are followed as
    // they happen, so that a window's first drawing after it appears is not
    // missed. Nothing before the first request that connects.
    int pendingEventsDescriptor() override {
        return session_ && session_->ok() ? session_->display().descriptor() : -1;
    }
    void processPendingEvents() override {
        if (!session_) {
            return;
        }
        session_->windows().dropAsked();
        if (session_->ok()) {
            session_->display().processPendingEvents();
        }
    }

  private:
    // The session of the live connection, made anew when there is none or
    // its connection broke; nullptr when the display cannot be reached.
    CaptureSession* tryConnect() {
        if (session_ && session_->ok()) {
            return session_.get();
        }
        // The image of the latest screenshot may still borrow the old
        // session's frame: it is dropped at the next screenshot.
        retired_ = std::move(session_);
        session_ = CaptureSession::open(xwayland_, recent_);
        return session_.get();
    }

    // The same for a call that cannot go without a display.
    CaptureSession& connected() {
        CaptureSession* session = tryConnect();
        if (session == nullptr) {
            throw PlatformError("no display");
        }
        return *session;
    }

    XwaylandCheck xwayland_;
    // Where hidden windows showed and may still show, kept from one capture
    // to the next.
    RecentCover recent_;
    Inventory inventory_;
    std::uint64_t screenshots_ = 0;
    std::unique_ptr<CaptureSession> session_;
    std::unique_ptr<CaptureSession> retired_;
    std::unique_ptr<StillScreen> still_;
    // The latest screenshot with the pointer drawn in, which its image borrows.
    std::vector<std::uint8_t> withPointer_;
};

std::optional<Stillness> X11CapturePlatform::waitUntilStill(std::uint32_t, std::int64_t stillMs,
                                                            std::int64_t limitMs) {
    if (!still_ || !still_->ok()) {
        still_ = StillScreen::open();
    }
    if (!still_) {
        return std::nullopt;
    }
    return still_->wait(stillMs, limitMs);
}

std::optional<RunningApplication> X11CapturePlatform::runningApplication(std::int32_t pid) {
    return runningApplicationOf(pid, pid > 0 ? inventory_.process(pid) : std::nullopt);
}

std::optional<nlohmann::json> X11CapturePlatform::windowList() {
    CaptureSession* session = tryConnect();
    if (session == nullptr) {
        return std::nullopt;
    }
    try {
        const Connection& c = session->display().connection();
        c.sync();
        check(c);
        return windowListOf(session->windows().current());
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

Image X11CapturePlatform::screenshot(const ContentFilter& filter,
                                     const StreamConfiguration& config) {
    requireCapturableSize(config);
    CaptureSession& session = connected();
    retired_.reset();
    HidingRule rule = hidingRuleOf(filter);
    rule.windowManagerPid = inventory_.windowManagerPid();
    // A process the look did not see as it is when the screen is read is
    // not drawn.
    rule.judged = &inventory_.judged();
    const Box area = areaOf(filter.display, config);
    if (area.empty()) {
        throw PlatformError("empty display");
    }
    CapturedFrame shot = session.screenshot(rule, area, ++screenshots_);
    if (config.showsCursor) {
        const PointerImage pointer = readPointerImage(session.display().connection());
        shot.frame = withPointer(shot.frame, area, pointer, withPointer_);
        // What the pointer covers differs from the screen the changes tell of.
        shot.changes.reset();
        shot.nextChangesKnown = false;
    }
    return imageOf(std::move(shot), config);
}

// A point is a pixel of the root window, counted from the main display's
// top-left corner, as pokelet counts pointer positions.
std::vector<DisplayDescription> X11CapturePlatform::displayDescriptions() {
    const std::vector<Monitor> monitors = connected().windows().monitors();
    const std::size_t main = mainMonitor(monitors);
    std::vector<DisplayDescription> displays;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        displays.push_back({m.displayId, m.name,
                            Rect{static_cast<double>(m.x - monitors[main].x),
                                 static_cast<double>(m.y - monitors[main].y),
                                 static_cast<double>(m.width), static_cast<double>(m.height)},
                            1.0, i == main});
    }
    return displays;
}

}  // namespace

std::unique_ptr<CapturePlatform> makeCapturePlatform(XwaylandCheck xwayland) {
    return withinServerBound(std::make_unique<X11CapturePlatform>(std::move(xwayland)));
}

std::unique_ptr<CapturePlatform> makeCapturePlatform() {
    return makeCapturePlatform(isXwayland);
}

}  // namespace peerlet::x11
