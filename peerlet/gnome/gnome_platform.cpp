// SPDX-License-Identifier: Apache-2.0
#include "peerlet/gnome/gnome_platform.h"

#include <unistd.h>

#include <cmath>
#include <unordered_set>

#include "linux/host_ancestors.h"
#include "linux/proc.h"
#include "peerlet/backend_support.h"
#include "peerlet/display_id.h"
#include "peerlet/gnome/shared_frame.h"
#include "peerlet/gnome/shell_bus.h"
#include "peerlet/gnome/shell_content.h"

namespace peerlet::gnome {

namespace {

// The pixels Mutter reads back for `length` logical units at `scale`.
int pixelsOf(int length, double scale) {
    // Halves round away from zero: 1001 units at scale 1.5 are 1501.5, which gives 1502.
    // screenshot() sizes the shared memory by this result and refuses a stride that does not match
    // it.
    return static_cast<int>(std::roundf(static_cast<float>(length) * static_cast<float>(scale)));
}

// Holds one bus connection and one shared frame for its whole life. shareableContent() does the
// querying and stores the window list and the host behind the parent; windowList() and
// hostBehindParent() only hand back what the last such call left, and are empty before the first.
class GnomeCapturePlatform final : public CapturePlatform {
  public:
    // The extension's name has an owner: the bus answers that without the
    // shell. Whether the extension admits this process was settled at
    // start-up (the backend is chosen only then); a shell restarting or an
    // extension switched off leaves the name without an owner.
    bool preflightScreenCaptureAccess() override { return bus_.shellPid().has_value(); }
    std::shared_ptr<const ShareableContent> shareableContent() override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    std::optional<nlohmann::json> windowList() override { return windowList_; }
    Image screenshot(const ContentFilter& filter, const StreamConfiguration& config) override;
    std::vector<DisplayDescription> displayDescriptions() override;
    std::string backendName() override { return "gnome"; }
    std::int32_t parentProcessId() override { return ::getppid(); }
    std::optional<std::int32_t> hostBehindParent() override { return hostBehindParent_; }
    std::int32_t processId() override { return ::getpid(); }
    bool isOperatingSystemAtLeast(int, int) override { return true; }

  private:
    std::vector<Monitor> monitorsOrThrow() {
        auto monitors = bus_.monitors();
        if (!monitors) {
            throw PlatformError("Mutter's monitors cannot be read");
        }
        // Moved out, since the optional is a local that ends here.
        return std::move(*monitors);
    }

    ShellBus bus_;
    // Images returned by screenshot() point into this memory.
    SharedFrame frame_;
    std::optional<nlohmann::json> windowList_;
    std::optional<std::int32_t> hostBehindParent_;
    linux::AncestorWatch ancestors_;
};

// Asks the extension for windows and Mutter for monitors, then adds what only the process table
// can tell. Both queries can throw, and they come before any member is changed, so a failed call
// leaves the previous window list and host in place.
std::shared_ptr<const ShareableContent> GnomeCapturePlatform::shareableContent() {
    std::vector<ShellWindow> windows;
    if (bus_.windows(windows) != Answer::Ok) {
        throw PlatformError("the peerlet extension does not answer");
    }
    // May be empty when the name has just lost its owner; the shell is then neither listed as an
    // application nor used as a stop below.
    const std::optional<std::int32_t> shell = bus_.shellPid();
    ShellContent shellContent = contentOfShell(windows, monitorsOrThrow(), shell);
    auto content = std::make_shared<ShareableContent>(std::move(shellContent.content));
    for (auto& app : content->applications) {
        if (auto id = linux::sandboxAppId(app.processID)) {
            app.bundleIdentifier = *id;
        }
    }
    // Each window holds a copy of its application made before the sandbox ids were filled in, so
    // the completed entry is copied over it, matched by process id.
    for (auto& w : content->windows) {
        if (w.owningApplication) {
            for (const auto& app : content->applications) {
                if (app.processID == w.owningApplication->processID) {
                    w.owningApplication = app;
                }
            }
        }
    }
    std::unordered_set<std::int32_t> owners;
    for (const auto& app : content->applications) {
        owners.insert(app.processID);
    }
    // Cleared first, so that a parent which itself owns a window leaves no host from an earlier
    // call. The ancestors are searched only when the direct parent is not among the owners.
    hostBehindParent_.reset();
    if (!owners.contains(::getppid())) {
        std::unordered_set<std::int32_t> stops;
        if (shell) {
            stops.insert(*shell);
        }
        hostBehindParent_ = ancestors_.windowOwningAncestor(owners, stops);
    }
    windowList_ = std::move(shellContent.windowList);
    return content;
}

std::optional<RunningApplication> GnomeCapturePlatform::runningApplication(std::int32_t pid) {
    return runningApplicationOf(pid, pid > 0 ? linux::readProcess(pid) : std::nullopt);
}

// Turns the filter and configuration into a paint order, has the shell paint into the shared
// frame, and returns an image that refers to that frame without copying. The next screenshot
// paints over the same memory, or unmaps it when it must grow, so a caller that keeps an image
// longer needs its own copy of the pixels, as withOwnPixels() makes.
Image GnomeCapturePlatform::screenshot(const ContentFilter& filter,
                                       const StreamConfiguration& config) {
    requireCapturableSize(config);
    if (config.showsCursor) {
        throw PlatformError("the shell does not draw the pointer into a capture");
    }
    const std::optional<Monitor> monitor =
        monitorWithId(monitorsOrThrow(), filter.display.displayID);
    if (!monitor) {
        throw PlatformError("the display is gone");
    }
    // The area in the stage's logical units, painted at the monitor's own
    // pixels; a smaller image is left to whoever reads it to scale.
    PaintOrder order;
    order.x = monitor->logical.x;
    order.y = monitor->logical.y;
    order.width = monitor->logical.width;
    order.height = monitor->logical.height;
    // The source rectangle counts from the monitor's corner. It is widened to whole units so that
    // no part of it is lost: x 10.4 with width 20.2 covers 10 to 31, a width of 21.
    if (config.sourceRect) {
        const Rect& r = *config.sourceRect;
        order.x += static_cast<int>(std::floor(r.x));
        order.y += static_cast<int>(std::floor(r.y));
        order.width = static_cast<int>(std::ceil(r.x + r.width) - std::floor(r.x));
        order.height = static_cast<int>(std::ceil(r.y + r.height) - std::floor(r.y));
    }
    order.scale = monitor->scale;
    order.pixelWidth = pixelsOf(order.width, order.scale);
    order.pixelHeight = pixelsOf(order.height, order.scale);
    for (const auto& app : filter.excludedApplications) {
        order.hiddenPids.push_back(app.processID);
    }
    for (const auto& w : filter.exceptingWindows) {
        order.keptWindows.push_back(w.windowID);
    }
    const std::size_t bytes = static_cast<std::size_t>(order.pixelWidth) * 4 *
                              static_cast<std::size_t>(order.pixelHeight);
    // The size tests come first, so a byte count made from a size below 1 does not reach
    // reserve().
    if (order.pixelWidth < 1 || order.pixelHeight < 1 || !frame_.reserve(bytes)) {
        throw PlatformError("no memory for the capture");
    }
    order.memoryFd = frame_.fd();
    int stride = 0;
    switch (bus_.paint(order, stride)) {
        case Answer::Ok:
            break;
        case Answer::HiddenFocus:
            throw PlatformError("a hidden window has the focus");
        default:
            throw PlatformError("the shell did not paint the capture");
    }
    // The frame was reserved for packed rows of four bytes a pixel, and the image below describes
    // it that way.
    if (stride != order.pixelWidth * 4) {
        throw PlatformError("the shell painted another layout");
    }
    Image image;
    image.width = static_cast<int>(config.width);
    image.height = static_cast<int>(config.height);
    // At equal size the image borrows the frame directly. Otherwise it carries the requested size
    // and a description of the painted pixels, and holds no pixels of that size yet.
    if (image.width == order.pixelWidth && image.height == order.pixelHeight) {
        image.stride = stride;
        image.borrowed = frame_.data();
        image.borrowedBytes = bytes;
    } else {
        image.stride = image.width * 4;
        image.scaledFrom =
            Image::Unscaled{frame_.data(), order.pixelWidth, order.pixelHeight, stride};
    }
    return image;
}

std::vector<DisplayDescription> GnomeCapturePlatform::displayDescriptions() {
    std::vector<DisplayDescription> displays;
    const std::vector<Monitor> monitors = monitorsOrThrow();
    // Pointer positions count from the primary monitor's corner.
    int originX = 0, originY = 0;
    for (const Monitor& m : monitors) {
        if (m.primary) {
            originX = m.logical.x;
            originY = m.logical.y;
        }
    }
    bool primarySeen = false;
    for (const Monitor& m : monitors) {
        // Only the first monitor flagged as primary keeps the flag, and if none has it the first
        // display gets it below, so a list that is not empty has exactly one primary.
        const bool primary = m.primary && !primarySeen;
        primarySeen = primarySeen || primary;
        displays.push_back(
            {displayIdForName(m.connector), m.connector,
             Rect{static_cast<double>(m.logical.x - originX),
                  static_cast<double>(m.logical.y - originY), static_cast<double>(m.logical.width),
                  static_cast<double>(m.logical.height)},
             m.scale, primary});
    }
    if (!primarySeen && !displays.empty()) {
        displays.front().primary = true;
    }
    return displays;
}

}  // namespace

bool extensionAnswers() {
    // A connection of its own, closed on return. A refusal by the extension counts as no answer
    // here.
    ShellBus bus;
    std::vector<ShellWindow> windows;
    return bus.windows(windows) == Answer::Ok;
}

std::unique_ptr<CapturePlatform> makeCapturePlatform() {
    return std::make_unique<GnomeCapturePlatform>();
}

}  // namespace peerlet::gnome
