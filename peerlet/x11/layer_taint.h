// SPDX-License-Identifier: Apache-2.0
// Where a top-level's own pixmap may still hold the pixels of a hidden
// window embedded in it (a tray icon, `xterm -into`), when a compositing
// manager runs: the pixmap keeps them after the hidden window unmapped,
// moved or closed, until the top-level's owner draws there. So what each
// composed capture paints black inside a layer stays black in that layer
// until its owner is seen to draw there (Damage on its pixmap) outside
// where the latest composed capture found hidden windows inside it, however
// long that takes; the pixmap going (the top-level unmapped or gone) ends
// it. Fed by the
// composed captures and the session's events. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "peerlet/cover.h"
#include "peerlet/x11/checked_connection.h"
#include "peerlet/x11/composited_frame.h"

namespace peerlet::x11 {

class LayerTaint {
  public:
    // Boxes kept per top-level; beyond, they merge into one that holds them.
    static constexpr std::size_t kMaxBoxes = 64;

    // At a composed capture, with each layer's `unpainted` holding the
    // hidden windows inside it: those are kept, and what is kept of each
    // layer is painted black in it too.
    void cover(std::vector<Layer>& layers);
    // The top-level's owner drew `area` (relative to its outer corner).
    void drawn(std::uint32_t topLevel, const Box& area);
    // The top-level's pixmap went.
    void gone(std::uint32_t topLevel);

  private:
    std::unordered_map<std::uint32_t, std::vector<Box>> kept_;
    // Where the latest composed capture found hidden windows inside each
    // top-level: drawing there may be the hidden windows' own.
    std::unordered_map<std::uint32_t, std::vector<Box>> hiddenNow_;
};

// The child of the root whose pixmap an event says went (unmapped,
// destroyed, or put into another window), if it says so.
std::optional<std::uint32_t> pixmapGone(const Connection& connection,
                                        const xcb_generic_event_t& event);

}  // namespace peerlet::x11
