// SPDX-License-Identifier: Apache-2.0
#include "peerlet/wlroots/covered_frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "peerlet/cover.h"
#include "peerlet/platform.h"
#include "peerlet/wlroots/tree_content.h"
#include "wayland/sway_tree.h"

namespace peerlet::wlroots {

namespace {

using ::wayland::OutputState;
using ::wayland::sway::Tree;

Tree readTree() {
    auto tree = ::wayland::sway::readTree();
    if (!tree) {
        throw PlatformError("sway's window tree cannot be read");
    }
    return std::move(*tree);
}

// The frame, or no pixels where the compositor failed it.
OutputFrame frameOrNothing(CaptureConnection& connection, wl_output* output, bool withCursor) {
    try {
        return captureOutput(connection, output, withCursor);
    } catch (const PlatformError&) {
        if (!connection.session->ok()) {
            throw;
        }
        return {};
    }
}

// The tree lays the output out as the compositor's output events did.
bool agrees(const Tree& tree, const OutputState& layout) {
    return std::any_of(tree.outputs.begin(), tree.outputs.end(), [&](const auto& o) {
        return o.name == layout.name &&
               o.rect ==
                   ::wayland::sway::TreeRect{layout.x, layout.y, layout.width, layout.height} &&
               o.modeWidth == layout.pixelWidth && o.modeHeight == layout.pixelHeight;
    });
}

}  // namespace

CoveredFrame coveredFrame(CaptureConnection& connection, const ::wayland::Output& output,
                          const HiddenWindows& hidden, bool withCursor) {
    ::wayland::Session& session = *connection.session;
    // The output may go with the events read below: what is needed of it is
    // kept first.
    const OutputState layout = output;
    wl_output* const proxy = output.proxy.get();
    const std::uint64_t serial = session.layoutSerial();

    const Tree before = readTree();
    CoveredFrame covered{frameOrNothing(connection, proxy, withCursor), false};
    if (covered.frame.pixels == nullptr) {
        // The compositor fails a frame whose output changes meanwhile.
        session.roundtrip();
        ShmBuffer* kept = connection.frameBuffer.get();
        if (session.layoutSerial() == serial || kept == nullptr) {
            throw PlatformError("the compositor gave no frame");
        }
        const BufferShape& shape = kept->shape();
        covered = {{static_cast<int>(shape.width), static_cast<int>(shape.height),
                    static_cast<int>(shape.stride), kept->data()},
                   true};
        const Box whole{0, 0, covered.frame.width, covered.frame.height};
        paintBlack(covered.frame.pixels, covered.frame.stride, whole, {whole});
        return covered;
    }
    const Tree after = readTree();
    // Every output event sent before the second look was read is here now.
    if (!session.roundtrip()) {
        throw PlatformError("the compositor connection is lost");
    }

    OutputFrame& frame = covered.frame;
    covered.layoutChanged = session.layoutSerial() != serial || frame.width != layout.pixelWidth ||
                            frame.height != layout.pixelHeight || !agrees(before, layout) ||
                            !agrees(after, layout);
    const Box whole{0, 0, frame.width, frame.height};
    if (covered.layoutChanged) {
        paintBlack(frame.pixels, frame.stride, whole, {whole});
        return covered;
    }
    const Rect rect{static_cast<double>(layout.x), static_cast<double>(layout.y),
                    static_cast<double>(layout.width), static_cast<double>(layout.height)};
    const double scaleX = static_cast<double>(frame.width) / layout.width;
    const double scaleY = static_cast<double>(frame.height) / layout.height;
    for (const Tree* look : {&before, &after}) {
        paintBlack(frame.pixels, frame.stride, whole,
                   hiddenBoxes(look->windows, layout.name, rect, scaleX, scaleY, frame.width,
                               frame.height, hidden.processes, hidden.exceptedIds));
    }
    return covered;
}

}  // namespace peerlet::wlroots
