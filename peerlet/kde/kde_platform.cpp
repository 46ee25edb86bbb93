// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/kde_platform.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "linux/host_ancestors.h"
#include "linux/proc.h"
#include "peerlet/display_id.h"
#include "peerlet/kde/kwin_content.h"
#include "peerlet/kde/painted_look.h"
#include "peerlet/kde/screen_capture.h"
#include "peerlet/kde/session_bus.h"
#include "peerlet/kde/window_reader.h"
#include "peerlet/kde/window_report.h"
#include "wayland/session.h"

namespace peerlet::kde {

namespace {

using ::wayland::Output;
using ::wayland::Session;

Rect frameOf(const ::wayland::OutputState& o) {
    return Rect{static_cast<double>(o.x), static_cast<double>(o.y), static_cast<double>(o.width),
                static_cast<double>(o.height)};
}

// The live connections: the compositor over Wayland, KWin over the bus.
struct Connections {
    std::unique_ptr<Session> wayland;
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<WindowReader> reader;
};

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
    // The live connections, made anew where one broke; nullptr when the
    // compositor or the bus cannot be reached.
    Connections* connect();
    Connections& connectOrThrow();
    // KWin's connection on the bus, once it is seen to be the compositor
    // this process's Wayland connection reaches.
    std::string kwinOrThrow(Connections& c);
    // The look right after a screenshot: refused where what it would paint
    // differs from what the screenshot painted.
    void compareWithPainted(const std::vector<KwinWindow>& windows, const std::string& kwin,
                            ShareableContent& content);

    Connections connections_;
    ScreenCapturer capturer_;
    // From the latest look.
    std::vector<KwinWindow> windows_;
    std::string windowsKwin_;
    std::optional<nlohmann::json> windowList_;
    std::optional<std::int32_t> hostBehindParent_;
    std::optional<PaintedLook> painted_;
    // The KWin connection whose answer `authorised_` is.
    std::string authorisedKwin_;
    bool authorised_ = false;
    std::vector<std::uint8_t> regionPixels_;
    linux::AncestorWatch ancestors_;
};

Connections* KdeCapturePlatform::connect() {
    Connections& c = connections_;
    // A compositor that went away shows only when the connection is used.
    if (!c.wayland || !c.wayland->ok() || !c.wayland->roundtrip()) {
        c.wayland = Session::open();
    }
    if (!c.bus || !c.bus->connected()) {
        c.reader.reset();
        c.bus = SessionBus::open();
        if (c.bus) {
            c.reader = std::make_unique<WindowReader>(*c.bus);
        }
    }
    if (!c.wayland || !c.bus) {
        return nullptr;
    }
    return &c;
}

Connections& KdeCapturePlatform::connectOrThrow() {
    Connections* c = connect();
    if (c == nullptr) {
        throw PlatformError("KWin cannot be reached");
    }
    return *c;
}

std::string KdeCapturePlatform::kwinOrThrow(Connections& c) {
    const auto kwin = c.bus->ownerOf(kKwinService);
    if (!kwin) {
        throw PlatformError("KWin is not on the session bus");
    }
    // Anyone may own the name: its windows and pixels are believed only from
    // the compositor itself.
    ucred peer{};
    socklen_t length = sizeof peer;
    const auto busPid = c.bus->pidOf(*kwin);
    if (getsockopt(c.wayland->fd(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || !busPid ||
        peer.pid != *busPid) {
        throw PlatformError("org.kde.KWin is not the compositor");
    }
    return *kwin;
}

bool KdeCapturePlatform::preflightScreenCaptureAccess() {
    Connections* c = connect();
    if (c == nullptr) {
        return false;
    }
    try {
        const std::string kwin = kwinOrThrow(*c);
        // KWin decides once, when it starts: asked again only of a new KWin.
        if (kwin != authorisedKwin_) {
            authorised_ = ScreenCapturer::authorised(*c->bus, kwin);
            authorisedKwin_ = kwin;
        }
        return authorised_;
    } catch (const PlatformError&) {
        return false;
    }
}

std::shared_ptr<const ShareableContent> KdeCapturePlatform::shareableContent() {
    Connections& c = connectOrThrow();
    auto content = std::make_shared<ShareableContent>();
    for (const Output* o : c.wayland->outputs()) {
        const double scale = o->width > 0 ? static_cast<double>(o->pixelWidth) / o->width : 1.0;
        content->displays.push_back(
            {displayIdForName(o->name), o->width, o->height, frameOf(*o), scale});
    }
    if (!c.wayland->ok()) {
        throw PlatformError("the compositor connection is lost");
    }
    const std::string kwin = kwinOrThrow(c);
    KwinWindows list = parseReport(c.reader->read(kwin));
    const std::optional<pid_t> kwinPid = c.bus->pidOf(kwin);
    KwinContent found = contentOfWindows(list, kwinPid);
    for (auto& app : found.applications) {
        if (auto id = linux::sandboxAppId(app.processID)) {
            app.bundleIdentifier = *id;
        }
    }
    // Windows carry a copy of their application: fill them after the ids.
    for (auto& w : found.windows) {
        if (w.owningApplication) {
            for (const auto& app : found.applications) {
                if (app.processID == w.owningApplication->processID) {
                    w.owningApplication = app;
                }
            }
        }
    }
    std::unordered_set<std::int32_t> owners;
    for (const auto& app : found.applications) {
        owners.insert(app.processID);
    }
    hostBehindParent_.reset();
    if (!owners.contains(::getppid())) {
        std::unordered_set<std::int32_t> stops;
        if (kwinPid) {
            stops.insert(*kwinPid);
        }
        hostBehindParent_ = ancestors_.windowOwningAncestor(owners, stops);
    }
    content->applications = std::move(found.applications);
    content->windows = std::move(found.windows);
    content->processesWithUnlistedWindows = std::move(found.processesWithUnlistedWindows);
    windowList_ = std::move(found.windowList);
    if (painted_) {
        compareWithPainted(list.windows, kwin, *content);
    }
    windows_ = std::move(list.windows);
    windowsKwin_ = kwin;
    return content;
}

void KdeCapturePlatform::compareWithPainted(const std::vector<KwinWindow>& windows,
                                            const std::string& kwin, ShareableContent& content) {
    const PaintedLook look = std::move(*painted_);
    painted_.reset();
    if (kwin != look.kwin) {
        throw PlatformError("KWin restarted while the screen was read");
    }
    // A hidden window moved, appeared, went or changed its place in the
    // stacking while the image was made: the image may show it where
    // nothing was painted. Where its process still has windows, the
    // capture refuses it as a hidden process with windows the image cannot
    // account for.
    bool changed = false;
    const auto processes = changedHiddenProcesses(look, windows, changed);
    if (changed && processes.empty()) {
        throw PlatformError("hidden windows changed while the screen was read");
    }
    content.processesWithUnlistedWindows.insert(content.processesWithUnlistedWindows.end(),
                                                processes.begin(), processes.end());
}

std::optional<RunningApplication> KdeCapturePlatform::runningApplication(std::int32_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    auto info = linux::readProcess(pid);
    if (!info) {
        return std::nullopt;
    }
    RunningApplication app;
    app.bundleIdentifier = info->sandboxAppId;
    app.localizedName = info->command;
    app.executablePath = info->executable;
    return app;
}

Image KdeCapturePlatform::screenshot(const ContentFilter& filter,
                                     const StreamConfiguration& config) {
    if (config.width < 1 || config.height < 1 || config.width > 16384 || config.height > 16384) {
        throw PlatformError("unsupported output size");
    }
    painted_.reset();
    Connections& c = connectOrThrow();
    const Output* output = nullptr;
    for (const Output* o : c.wayland->outputs()) {
        if (displayIdForName(o->name) == filter.display.displayID) {
            output = o;
        }
    }
    if (output == nullptr || output->width <= 0 || output->height <= 0) {
        throw PlatformError("the display is gone");
    }
    const ::wayland::OutputState layout = *output;
    const std::uint64_t serial = c.wayland->layoutSerial();
    // The windows of the look just before are the ones painted over: the
    // look after must find the same.
    const std::string kwin = kwinOrThrow(c);
    if (kwin != windowsKwin_) {
        throw PlatformError("KWin restarted since its windows were read");
    }
    ScreenPixels frame = capturer_.capture(*c.bus, kwin, layout.name, config.showsCursor);

    PaintedLook look =
        paintedLook(kwin, frameOf(layout), frame.width, frame.height, filter, windows_);
    const Box whole{0, 0, frame.width, frame.height};
    // Every output event sent before the pixels came is here now.
    if (!c.wayland->roundtrip()) {
        throw PlatformError("the compositor connection is lost");
    }
    const bool layoutChanged = c.wayland->layoutSerial() != serial ||
                               frame.width != layout.pixelWidth ||
                               frame.height != layout.pixelHeight;
    paintBlack(frame.data, frame.stride, whole,
               layoutChanged ? std::vector<Box>{whole} : look.area);

    Image image;
    image.width = static_cast<int>(config.width);
    image.height = static_cast<int>(config.height);
    image.displayChanged = layoutChanged;
    FramePart part{frame.data, frame.width, frame.height, frame.stride};
    if (config.sourceRect && !layoutChanged) {
        // Cut out after the hidden windows are painted.
        part = regionOf(part, *config.sourceRect, look.scaleX, look.scaleY, regionPixels_);
    }
    // The image borrows the capturer's pixels, kept until the next capture;
    // a smaller image is left to whoever reads it to scale.
    if (image.width == part.width && image.height == part.height) {
        image.stride = part.stride;
        image.borrowed = part.pixels;
        image.borrowedBytes =
            static_cast<std::size_t>(part.stride) * static_cast<std::size_t>(part.height);
    } else {
        image.stride = image.width * 4;
        image.scaledFrom = Image::Unscaled{part.pixels, part.width, part.height, part.stride};
    }
    painted_ = std::move(look);
    return image;
}

std::vector<DisplayDescription> KdeCapturePlatform::displayDescriptions() {
    std::vector<DisplayDescription> displays;
    // Pointer positions lie in the compositor's logical space, counted from
    // the first output's corner as pokelet counts them.
    const auto outputs = connectOrThrow().wayland->outputs();
    for (const Output* o : outputs) {
        const double scale = o->width > 0 ? static_cast<double>(o->pixelWidth) / o->width : 1.0;
        Rect frame = frameOf(*o);
        frame.x -= outputs.front()->x;
        frame.y -= outputs.front()->y;
        displays.push_back({displayIdForName(o->name), o->name, frame, scale, displays.empty()});
    }
    return displays;
}

}  // namespace

std::unique_ptr<CapturePlatform> makeCapturePlatform() {
    return std::make_unique<KdeCapturePlatform>();
}

}  // namespace peerlet::kde
