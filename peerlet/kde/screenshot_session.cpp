// SPDX-License-Identifier: Apache-2.0
#include "peerlet/kde/screenshot_session.h"

#include <utility>

#include "peerlet/display_id.h"
#include "peerlet/kde/output_frame.h"

namespace peerlet::kde {

Image ScreenshotSession::take(KwinLink& link, const ContentFilter& filter,
                              const StreamConfiguration& config) {
    painted_.reset();
    Connections& c = link.connectOrThrow();
    const ::wayland::Output* output = nullptr;
    for (const ::wayland::Output* o : c.wayland->outputs()) {
        if (displayIdForName(o->name) == filter.display.displayID) {
            output = o;
        }
    }
    if (output == nullptr || output->width <= 0 || output->height <= 0) {
        throw PlatformError("the display is gone");
    }
    const ::wayland::OutputState layout = *output;
    const std::uint64_t serial = c.wayland->layoutSerial();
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

void ScreenshotSession::lookRead(std::vector<KwinWindow> windows, const std::string& kwin,
                                 ShareableContent& content) {
    if (painted_) {
        const PaintedLook look = std::move(*painted_);
        painted_.reset();
        if (kwin != look.kwin) {
            throw PlatformError("KWin restarted while the screen was read");
        }
        // A hidden window moved, appeared, went or changed its place in the
        // stacking while the image was made: the image may show it where
        // nothing was painted. Where its process still has windows, the
        // capture refuses it as a hidden process with windows the image
        // cannot account for.
        bool changed = false;
        const auto processes = changedHiddenProcesses(look, windows, changed);
        if (changed && processes.empty()) {
            throw PlatformError("hidden windows changed while the screen was read");
        }
        content.processesWithUnlistedWindows.insert(content.processesWithUnlistedWindows.end(),
                                                    processes.begin(), processes.end());
    }
    windows_ = std::move(windows);
    windowsKwin_ = kwin;
}

}  // namespace peerlet::kde
