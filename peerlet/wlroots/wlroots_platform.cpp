// SPDX-License-Identifier: Apache-2.0
#include "peerlet/wlroots/wlroots_platform.h"

#include <sys/socket.h>
#include <unistd.h>

#include <unordered_set>

#include "linux/host_ancestors.h"
#include "linux/proc.h"
#include "peerlet/backend_support.h"
#include "peerlet/display_id.h"
#include "peerlet/wlroots/capture_connection.h"
#include "peerlet/wlroots/covered_frame.h"
#include "peerlet/wlroots/frame_region.h"
#include "peerlet/wlroots/output_capture.h"
#include "peerlet/wlroots/output_stillness.h"
#include "peerlet/wlroots/tree_content.h"
#include "wayland/session.h"
#include "wayland/sway_tree.h"

namespace peerlet::wlroots {

namespace {

using ::wayland::Output;
using ::wayland::Session;
using ::wayland::sway::TreeWindow;

// Serves the capture logic on a sway session: displays, windows, screenshots and the wait for a
// still output, all over one Wayland connection that connect() opens on demand and replaces when
// it breaks. shareableContent() takes a snapshot and leaves behind the window list and the host
// process that windowList() and hostBehindParent() return, so these have nothing to give before it
// has run. screenshot() looks the display up anew, gets a frame with the hidden windows painted
// over, and returns an image that borrows its pixels from this object.
Rect frameOf(const Output& o) {
    return Rect{static_cast<double>(o.x), static_cast<double>(o.y), static_cast<double>(o.width),
                static_cast<double>(o.height)};
}

std::vector<TreeWindow> readTree() {
    auto windows = ::wayland::sway::readWindows();
    if (!windows) {
        throw PlatformError("sway's window tree cannot be read");
    }
    // Moved out explicitly, since returning the content of the optional would copy the whole list.
    return std::move(*windows);
}

class WlrootsCapturePlatform final : public CapturePlatform {
  public:
    // The connection opened for this check is kept for the calls that follow.
    bool preflightScreenCaptureAccess() override { return connect() != nullptr; }
    std::shared_ptr<const ShareableContent> shareableContent() override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    // Does not read the tree again, so it matches the content last returned by shareableContent().
    std::optional<nlohmann::json> windowList() override { return windowList_; }
    Image screenshot(const ContentFilter& filter, const StreamConfiguration& config) override;
    // Screencopy frames copied with damage, until none comes for a while.
    std::optional<Stillness> waitUntilStill(std::uint32_t displayID, std::int64_t stillMs,
                                            std::int64_t limitMs) override;
    std::vector<DisplayDescription> displayDescriptions() override;
    std::string backendName() override { return "wlroots"; }
    std::int32_t parentProcessId() override { return ::getppid(); }
    std::optional<std::int32_t> hostBehindParent() override { return hostBehindParent_; }
    std::int32_t processId() override { return ::getpid(); }
    bool isOperatingSystemAtLeast(int, int) override { return true; }

  private:
    // The live connection, made anew when there is none or it broke; nullptr
    // when the compositor cannot be reached or lacks a global.
    CaptureConnection* connect() {
        if (connection_ && connection_->session->ok()) {
            return connection_.get();
        }
        // The broken connection is closed before a new one is opened. Its outputs and its frame
        // buffer go with it, so an image still borrowing that buffer must not be read after this.
        connection_.reset();
        connection_ = openCaptureConnection();
        return connection_.get();
    }

    // The live connection; throws PlatformError without one.
    CaptureConnection& connectOrThrow() {
        CaptureConnection* c = connect();
        if (c == nullptr) {
            throw PlatformError("no compositor");
        }
        return *c;
    }

    // The compositor process at the other end of the connection.
    std::optional<std::int32_t> compositorPid() {
        // Uses connection_ without a check, so a connection must have been made first. The kernel
        // reports pid 0 for a peer that is not visible in this process's pid namespace, which
        // counts as unknown.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(connection_->session->fd(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            peer.pid <= 0) {
            return std::nullopt;
        }
        return peer.pid;
    }

    std::unique_ptr<CaptureConnection> connection_;
    // The pixels of the latest region capture, which its image borrows.
    std::vector<std::uint8_t> regionPixels_;
    // From the latest snapshot.
    std::optional<nlohmann::json> windowList_;
    std::optional<std::int32_t> hostBehindParent_;
    // This process's ancestors, for the host behind a windowless parent.
    linux::AncestorWatch ancestors_;
};

// Reads the displays, then the window tree, then the details of each process. The window list is
// replaced only at the end, so an exception on the way leaves the one of the snapshot before.
std::shared_ptr<const ShareableContent> WlrootsCapturePlatform::shareableContent() {
    Session& session = *connectOrThrow().session;
    auto content = std::make_shared<ShareableContent>();
    for (const Output* o : session.outputs()) {
        // An output 3840 pixels and 2560 logical units wide has a scale of 1.5. A width of 0 gives
        // 1.0 in place of a division by zero.
        const double scale = o->width > 0 ? static_cast<double>(o->pixelWidth) / o->width : 1.0;
        content->displays.push_back(
            {displayIdForName(o->name), o->width, o->height, frameOf(*o), scale});
    }
    // Checked once the outputs have been read, so that a list taken over a broken connection is
    // not handed out.
    if (!session.ok()) {
        throw PlatformError("the compositor connection is lost");
    }
    const std::optional<std::int32_t> compositor = compositorPid();
    TreeContent tree = contentOfTree(readTree(), compositor);
    for (auto& app : tree.applications) {
        // An application without a sandbox id keeps the identifier that contentOfTree gave it.
        if (auto id = linux::sandboxAppId(app.processID)) {
            app.bundleIdentifier = *id;
        }
    }
    // Windows carry a copy of their application: fill them after the ids.
    for (auto& w : tree.windows) {
        // Windows without a known process have no application and stay that way. The others are
        // matched by process id, which occurs only once among the applications.
        if (w.owningApplication) {
            for (const auto& app : tree.applications) {
                if (app.processID == w.owningApplication->processID) {
                    w.owningApplication = app;
                }
            }
        }
    }
    std::unordered_set<std::int32_t> owners;
    for (const auto& app : tree.applications) {
        owners.insert(app.processID);
    }
    // Cleared first, so that a host found earlier does not outlast its snapshot. There is none
    // when the parent itself is among the applications.
    hostBehindParent_.reset();
    if (!owners.contains(::getppid())) {
        std::unordered_set<std::int32_t> stops;
        // The compositor is in `owners` too, as contentOfTree lists it as an application even when
        // it owns no window, so it is also named as a stop for the search.
        if (compositor) {
            stops.insert(*compositor);
        }
        hostBehindParent_ = ancestors_.windowOwningAncestor(owners, stops);
    }
    // Moved only now, because the loops above still read the applications.
    content->applications = std::move(tree.applications);
    content->windows = std::move(tree.windows);
    content->processesWithUnlistedWindows = std::move(tree.processesWithUnlistedWindows);
    windowList_ = std::move(tree.windowList);
    return content;
}

std::optional<RunningApplication> WlrootsCapturePlatform::runningApplication(std::int32_t pid) {
    // A pid of 0 or less names no single process and is not looked up.
    return runningApplicationOf(pid, pid > 0 ? linux::readProcess(pid) : std::nullopt);
}

Image WlrootsCapturePlatform::screenshot(const ContentFilter& filter,
                                         const StreamConfiguration& config) {
    // An unfit size is refused before the compositor is asked for anything.
    requireCapturableSize(config);
    CaptureConnection& connection = connectOrThrow();
    const Output* output = nullptr;
    for (const Output* o : connection.session->outputs()) {
        // Ids are derived from output names, so a display is found again after a reconnection as
        // long as its name is the same.
        if (displayIdForName(o->name) == filter.display.displayID) {
            output = o;
        }
    }
    // The size must be positive because the scale of a region is found by dividing by it.
    if (output == nullptr || output->width <= 0 || output->height <= 0) {
        throw PlatformError("the display is gone");
    }
    HiddenWindows hidden;
    for (const auto& app : filter.excludedApplications) {
        hidden.processes.insert(app.processID);
    }
    for (const auto& w : filter.exceptingWindows) {
        hidden.exceptedIds.insert(w.windowID);
    }
    const CoveredFrame covered = coveredFrame(connection, *output, hidden, config.showsCursor);
    OutputFrame frame = covered.frame;
    // After a layout change the frame is black throughout and may not fit the output's size, so
    // the region is not cut out and the whole frame goes on with displayChanged set.
    if (config.sourceRect && !covered.layoutChanged) {
        // The region's pixels, cut out after the hidden windows are painted.
        const double scaleX = static_cast<double>(frame.width) / output->width;
        const double scaleY = static_cast<double>(frame.height) / output->height;
        // With a frame 1920 pixels wide for 1280 logical units the scale is 1.5, and a region 100
        // units wide becomes 150 pixels. From here on the pixels are in regionPixels_, not in the
        // connection's buffer.
        frame = croppedFrame(frame, *config.sourceRect, scaleX, scaleY, regionPixels_);
    }

    // The image borrows the frame buffer, which the connection keeps until
    // the next frame; a smaller image is left to whoever reads it to scale.
    Image image;
    image.width = static_cast<int>(config.width);
    image.height = static_cast<int>(config.height);
    image.displayChanged = covered.layoutChanged;
    // At the requested size the pixels are lent as they are, with the frame's own stride, which
    // may include padding. Otherwise the image has a packed stride for the requested size and
    // points at the unscaled source. Either way the next screenshot may overwrite them.
    if (image.width == frame.width && image.height == frame.height) {
        image.stride = frame.stride;
        image.borrowed = frame.pixels;
        image.borrowedBytes = static_cast<std::size_t>(frame.stride) * frame.height;
    } else {
        image.stride = image.width * 4;
        image.scaledFrom = Image::Unscaled{frame.pixels, frame.width, frame.height, frame.stride};
    }
    return image;
}

std::optional<Stillness> WlrootsCapturePlatform::waitUntilStill(std::uint32_t displayID,
                                                                std::int64_t stillMs,
                                                                std::int64_t limitMs) {
    CaptureConnection* connection = connect();
    // An unreachable compositor gives no answer here rather than an exception, while a failure
    // during the wait itself still throws.
    if (connection == nullptr) {
        return std::nullopt;
    }
    for (const Output* o : connection->session->outputs()) {
        if (displayIdForName(o->name) == displayID) {
            return waitForStillOutput(*connection, o->proxy.get(), stillMs, limitMs);
        }
    }
    // No such output: the capture's first look refuses the display.
    return Stillness{};
}

std::vector<DisplayDescription> WlrootsCapturePlatform::displayDescriptions() {
    std::vector<DisplayDescription> displays;
    // Pointer positions lie in the compositor's logical space, counted from
    // the main (first) output's corner as pokelet counts them; an output
    // covers pixelWidth / width pixels per logical unit.
    const auto outputs = connectOrThrow().session->outputs();
    for (const Output* o : outputs) {
        double scale = o->width > 0 ? static_cast<double>(o->pixelWidth) / o->width : 1.0;
        Rect frame = frameOf(*o);
        // With the first output at x 1920 and a second at 0, their frames start at 0 and -1920.
        // The displays of shareableContent() are not shifted like this.
        frame.x -= outputs.front()->x;
        frame.y -= outputs.front()->y;
        // The last value marks the main display: the list is still empty only when the first
        // output is added.
        displays.push_back({displayIdForName(o->name), o->name, frame, scale, displays.empty()});
    }
    return displays;
}

}  // namespace

// Does not connect yet; the first call that needs the compositor does.
std::unique_ptr<CapturePlatform> makeCapturePlatform() {
    return std::make_unique<WlrootsCapturePlatform>();
}

}  // namespace peerlet::wlroots
