// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/layer_taint.h"

#include <algorithm>

namespace peerlet::x11 {

namespace {

void bound(std::vector<Box>& boxes) {
    if (boxes.size() <= LayerTaint::kMaxBoxes) {
        return;
    }
    // Covering more is the safe way to stay bounded.
    boxes = {boundingBox(boxes)};
}

}  // namespace

void LayerTaint::cover(std::vector<Layer>& layers) {
    hiddenNow_.clear();
    for (Layer& l : layers) {
        std::vector<Box> hidden;
        for (const xcb_rectangle_t& r : l.unpainted) {
            hidden.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
        }
        if (!hidden.empty()) {
            hiddenNow_[l.frame] = hidden;
        }
        auto it = kept_.find(l.frame);
        if (it != kept_.end()) {
            const Box inside{0, 0, l.width, l.height};
            for (const Box& b : it->second) {
                const Box part = intersection(b, inside);
                if (!part.empty()) {
                    l.unpainted.push_back({static_cast<std::int16_t>(part.x0),
                                           static_cast<std::int16_t>(part.y0),
                                           static_cast<std::uint16_t>(part.x1 - part.x0),
                                           static_cast<std::uint16_t>(part.y1 - part.y0)});
                }
            }
        }
        if (!hidden.empty()) {
            std::vector<Box>& kept = kept_[l.frame];
            kept.insert(kept.end(), hidden.begin(), hidden.end());
            bound(kept);
        }
    }
}

void LayerTaint::drawn(std::uint32_t topLevel, const Box& area) {
    auto it = kept_.find(topLevel);
    if (it == kept_.end()) {
        return;
    }
    std::vector<Box> pieces{area};
    if (auto hidden = hiddenNow_.find(topLevel); hidden != hiddenNow_.end()) {
        for (const Box& h : hidden->second) {
            subtract(pieces, h);
        }
    }
    for (const Box& piece : pieces) {
        subtract(it->second, piece);
    }
    bound(it->second);
    if (it->second.empty()) {
        kept_.erase(it);
    }
}

void LayerTaint::gone(std::uint32_t topLevel) {
    kept_.erase(topLevel);
    hiddenNow_.erase(topLevel);
}

std::optional<std::uint32_t> pixmapGone(const Connection& c, const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7f) {
        case XCB_UNMAP_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (e.event == c.root()) {
                return e.window;
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            if (e.event == c.root()) {
                return e.window;
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            if (e.event == c.root() && e.parent != c.root()) {
                return e.window;
            }
            break;
        }
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace peerlet::x11
