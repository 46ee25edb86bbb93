// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/frame_sources.h"

#include "peerlet/x11/screen_changes.h"

namespace peerlet::x11 {

// Warms up both pixel sources when made, then reads the screen by refreshing only stale rows of
// the frame the grabber still holds, or by a whole grab when the area differs, the drawn boxes are
// unknown or the grabber refuses.
FrameSources::FrameSources(const std::shared_ptr<Connection>& connection)
    : grabber_(connection), composer_(connection) {
    try {
        composer_.prepare();
    } catch (const PlatformError&) {
        // The connection broke: the next call connects again.
    }
    grabber_.prepare(connection->screen().width_in_pixels, connection->screen().height_in_pixels);
}

ReadPixels FrameSources::read(const Box& area, const std::optional<std::vector<Box>>& drawn,
                              const std::optional<ReadFrame>& previous) {
    const std::int32_t width = area.x1 - area.x0;
    const std::int32_t height = area.y1 - area.y0;
    if (drawn && previous && previous->area == area) {
        std::vector<Box> stale = *drawn;
        // Boxes painted on the earlier frame are stale even if nothing was drawn there since: a
        // partial read keeps what the memory holds.
        stale.insert(stale.end(), previous->painted.begin(), previous->painted.end());
        auto rows = rowsCovered(stale, area);
        if (std::optional<FramePixels> kept =
                grabber_.regrab(area.x0, area.y0, width, height, rows)) {
            return {*kept, Image::Changes{previous->number, std::move(rows)}};
        }
    }
    return {grabber_.grab(area.x0, area.y0, width, height), std::nullopt};
}

}  // namespace peerlet::x11
