// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/frame_sources.h"

namespace peerlet::x11 {

FrameSources::FrameSources(const std::shared_ptr<Connection>& connection)
    : connection_(connection), grabber_(connection), composer_(connection), changes_(connection) {
    try {
        composer_.prepare();
    } catch (const PlatformError&) {
        // The connection broke: the next call connects again.
    }
    grabber_.prepare(connection->screen().width_in_pixels, connection->screen().height_in_pixels);
}

ScreenQuestions FrameSources::ask() {
    return {askScreenSize(*connection_), composer_.askCompositor(), changes_.ask()};
}

ReadPixels FrameSources::read(const Box& area, ScreenQuestions& asked,
                              const std::optional<ReadFrame>& previous) {
    const std::int32_t width = area.x1 - area.x0;
    const std::int32_t height = area.y1 - area.y0;
    const auto drawn = changes_.take(std::move(asked.drawn));
    if (drawn && previous && previous->area == area) {
        std::vector<Box> stale = *drawn;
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
