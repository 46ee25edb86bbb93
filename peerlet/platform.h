// SPDX-License-Identifier: Apache-2.0
// The capture port: everything peerlet asks of the operating system. The
// logic modules use only this interface; a backend (x11/) or a test fake
// implements it. No platform type appears here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace peerlet {

// A failure of the platform's capture service. It is not a CaptureFailure, so
// the request loop reports it as "capture_failed".
struct PlatformError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A rectangle in the global display space (origin top-left, in pixels here).
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct Display {
    std::uint32_t displayID = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    Rect frame;
    // The display's pixels per point of `width` and `height`, each way.
    double scaleFactor = 1;
};

// A display as a person and the input helper see it. The frame lies in the
// global space that pointer positions use (points, origin top-left of the
// primary display, y down); one point covers `scaleFactor` pixels each way.
struct DisplayDescription {
    std::uint32_t displayID = 0;  // the same id as in ShareableContent
    std::string name;
    Rect frame;
    double scaleFactor = 1;
    bool primary = false;
};

// An application as the capture service lists it.
struct Application {
    std::int32_t processID = 0;
    std::string bundleIdentifier;  // may be empty
    std::string applicationName;   // may be empty
    // Every name its windows carry (X11: each WM_CLASS class), sorted and
    // without repeats; empty where the platform names applications only.
    std::vector<std::string> windowNames{};
};

struct Window {
    std::uint32_t windowID = 0;
    std::optional<Application> owningApplication;
};

// One snapshot of what the capture service could put into an image.
struct ShareableContent {
    std::vector<Display> displays;
    std::vector<Application> applications;
    std::vector<Window> windows;
    // Processes that may show windows the lists above lack, and so cannot be
    // left out of an image: where the service lists no popups or menus, the
    // process with the keyboard focus.
    std::vector<std::int32_t> processesWithUnlistedWindows{};
};

// A process as the operating system's list of running applications knows it.
struct RunningApplication {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<std::string> bundlePath;
    std::optional<std::string> executablePath;
};

// Keys of a window-list entry.
inline constexpr const char* kWindowNumber = "kCGWindowNumber";
inline constexpr const char* kWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kWindowOwnerName = "kCGWindowOwnerName";

// Rows [first, end) of an image.
struct RowSpan {
    int first = 0;  // first row
    int end = 0;    // one past the last row
};

// A captured image: 32-bit pixels, bytes B, G, R, X in memory (the fourth
// byte carries no alpha), rows `stride` bytes apart. Owns its pixels, or
// borrows them from a buffer its maker keeps (a backend's frame buffer,
// valid until that backend's next screenshot), which saves a copy of every
// frame.
struct Image {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* borrowed = nullptr;  // used instead of `pixels` when set
    std::size_t borrowedBytes = 0;

    // Larger pixels, laid out as above, that this image is a box-filtered
    // scaling of. When set, the image has no pixels of its own: whoever
    // reads it scales these to width x height. Borrowed like `borrowed`.
    struct Unscaled {
        const std::uint8_t* data = nullptr;
        int width = 0;
        int height = 0;
        int stride = 0;
    };
    std::optional<Unscaled> scaledFrom{};

    // What the platform knows of how this screenshot differs from its
    // previous one. Screenshots are numbered (`frame`, 0 when unnumbered);
    // when `changes` is set, every row of the pixels read (those of
    // `scaledFrom` for a scaled image) outside `changes->rows` is byte for
    // byte that row of screenshot `changes->since`.
    struct Changes {
        std::uint64_t since = 0;
        std::vector<RowSpan> rows;  // ascending, not overlapping
    };
    std::uint64_t frame = 0;
    std::optional<Changes> changes{};
    // The platform will tell the next screenshot's changes relative to this
    // one, as long as it shows the same area.
    bool nextChangesKnown = false;

    // The display changed while the image was made (its frame, mode or
    // scale, even where it changed back): the pixels may show another
    // layout than the one the filter was planned for, and are not shown.
    bool displayChanged = false;

    const std::uint8_t* data() const { return borrowed != nullptr ? borrowed : pixels.data(); }
    std::size_t byteCount() const { return borrowed != nullptr ? borrowedBytes : pixels.size(); }
    bool empty() const { return width <= 0 || height <= 0 || (byteCount() == 0 && !scaledFrom); }
};

// What one screenshot shows: a display without the windows of the excluded
// applications, except the excepted windows.
struct ContentFilter {
    Display display;
    std::vector<Application> excludedApplications;
    std::vector<Window> exceptingWindows;
    std::optional<bool> includeMenuBar;  // absent: the platform's default
};

struct StreamConfiguration {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The pointer drawn into the image where it is; a platform that cannot
    // draw it throws PlatformError rather than leave it out.
    bool showsCursor = false;
    bool capturesAudio = false;
    bool ignoreShadowsDisplay = false;
    // The part of the display the image shows, in the display's points
    // relative to its frame (inside 0, 0, width, height); absent: all of it.
    std::optional<Rect> sourceRect{};
};

// How a wait for a still display ended.
struct Stillness {
    std::int64_t waitedMs = 0;  // from the call to its return
    bool still = false;         // nothing changed for the time asked
};

class CapturePlatform {
  public:
    virtual ~CapturePlatform() = default;

    // True when the process may record the screen; never prompts.
    virtual bool preflightScreenCaptureAccess() = 0;

    // Displays, applications and every window (off-screen and desktop ones
    // included). Throws PlatformError when the service fails.
    virtual std::shared_ptr<const ShareableContent> shareableContent() = 0;

    // The running application with `pid`, or nothing.
    virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) = 0;

    // The window server's list of every window, one dictionary per window
    // with the keys above; values may be missing or of any kind. Nothing
    // when the list cannot be had.
    virtual std::optional<nlohmann::json> windowList() = 0;

    // One screenshot for the filter, rendered at the configured size. Throws
    // PlatformError when the service fails; an empty image means the service
    // gave neither an image nor an error.
    virtual Image screenshot(const ContentFilter& filter, const StreamConfiguration& config) = 0;

    // Every display, in the system's order, exactly one of them primary.
    // Throws PlatformError when the list cannot be had.
    virtual std::vector<DisplayDescription> displayDescriptions() = 0;

    // The name of the backend in use, such as "x11".
    virtual std::string backendName() = 0;

    virtual std::int32_t parentProcessId() = 0;
    // The host application when the parent is only a wrapper around this
    // helper (a shell, `timeout`): a process above the parent that is hidden
    // as the parent is. Nothing by default.
    virtual std::optional<std::int32_t> hostBehindParent() { return std::nullopt; }
    virtual std::int32_t processId() = 0;

    // The operating-system version test: true when the running system is at
    // least macOS `major`.`minor` or offers what that version offers.
    virtual bool isOperatingSystemAtLeast(int major, int minor) = 0;

    // What the platform follows between requests (windows appearing, what
    // they draw): a descriptor that becomes readable when such events wait,
    // -1 when nothing is followed, and the handler the loop calls then and
    // before it waits for the next request.
    virtual int pendingEventsDescriptor() { return -1; }
    virtual void processPendingEvents() {}

    // Waits until nothing on display `displayID` has been drawn for `stillMs`, or
    // until `limitMs` have passed, whichever comes first; the wait follows
    // the platform's reports of drawing, never a fixed sleep. Nothing when
    // the platform cannot tell when the display changes. Throws
    // PlatformError when the service fails.
    virtual std::optional<Stillness> waitUntilStill(std::uint32_t /*displayID*/,
                                                    std::int64_t /*stillMs*/,
                                                    std::int64_t /*limitMs*/) {
        return std::nullopt;
    }
};

}  // namespace peerlet
