// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/paint_watch.h"

#include <xcb/damage.h>

#include <algorithm>

#include "peerlet/x11/window_tree.h"

namespace peerlet::x11 {

namespace {

Box outerBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
             std::int32_t border) {
    return {x, y, x + width + 2 * border, y + height + 2 * border};
}

}  // namespace

PaintWatch::PaintWatch(std::shared_ptr<Connection> connection, UnpaintedWindows::Clock clock)
    : connection_(std::move(connection)), windows_(std::move(clock)) {
    xcb_connection_t* conn = connection_->get();
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(conn, &xcb_damage_id);
    if (damage != nullptr && damage->present != 0) {
        // The server takes no other Damage request before this one.
        Reply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
            conn,
            xcb_damage_query_version(conn, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        damageUsable_ = version && version->major_version >= 1;
        damageNotify_ = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
    }
    // Without Damage no drawing is ever reported: what a window's pixmap
    // started with stays covered, which is the safe way to be blind.
    try {
        for (const TopLevel& t : walkTopLevels(*connection_)) {
            windows_.found(t.frame, t.client, outerBox(t.x, t.y, t.width, t.height, t.border),
                           t.border, t.viewable);
            unwatched_.push_back(t.frame);
        }
    } catch (const PlatformError&) {
        // The connection broke; the next capture opens another.
    }
    watchNew();
}

std::optional<PaintWatch::Drawing> PaintWatch::note(const xcb_generic_event_t& event) {
    xcb_window_t root = connection_->root();
    std::uint8_t type = event.response_type & 0x7f;
    if (damageUsable_ && type == damageNotify_) {
        const auto& e = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
        std::uint32_t at = event.full_sequence;
        std::erase_if(ownRequests_, [&](const auto& r) { return r.second < at; });
        bool own = std::any_of(ownRequests_.begin(), ownRequests_.end(),
                               [&](const auto& r) { return r.first <= at; });
        auto made = watched_.find(e.drawable);
        if (!own && made != watched_.end() && at > made->second.madeAt) {
            const Box area{e.area.x, e.area.y, e.area.x + e.area.width, e.area.y + e.area.height};
            windows_.drawn(e.drawable, area);
            auto box = windows_.onScreen(e.drawable, area);
            auto inOuter = windows_.inOuter(e.drawable, area);
            if (box && inOuter) {
                return Drawing{e.drawable, *box, *inOuter};
            }
        }
        return std::nullopt;
    }
    switch (type) {
        case XCB_CREATE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            if (e.parent == root) {
                windows_.created(e.window, outerBox(e.x, e.y, e.width, e.height, e.border_width),
                                 e.border_width);
                unwatched_.push_back(e.window);
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (e.event == root) {
                windows_.mapped(e.window, watchedAt(e.window, event.full_sequence));
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            if (e.event == root) {
                windows_.configured(e.window, outerBox(e.x, e.y, e.width, e.height, e.border_width),
                                    e.border_width, watchedAt(e.window, event.full_sequence));
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (e.event == root) {
                windows_.unmapped(e.window);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            if (e.event == root) {
                windows_.gone(e.window);
                unwatch(e.window, true);
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            if (e.event != root) {
                break;
            }
            if (e.parent != root) {
                windows_.gone(e.window);
                windows_.adopted(e.parent, e.window);
                unwatch(e.window, false);
            } else {
                // Back on the root, of a size the event does not tell: asked
                // for when it is watched.
                windows_.created(e.window, outerBox(e.x, e.y, 0, 0, 0), 0);
                unwatched_.push_back(e.window);
                sizeUnknown_.push_back(e.window);
            }
            break;
        }
        default:
            break;
    }
    return std::nullopt;
}

bool PaintWatch::watchedAt(xcb_window_t window, std::uint32_t sequence) const {
    auto made = watched_.find(window);
    // An event made while the server handled a later request than the
    // Damage object's came after it.
    return made != watched_.end() && sequence >= made->second.madeAt;
}

void PaintWatch::ownDrawing(std::uint32_t firstRequest, std::uint32_t lastRequest) {
    ownRequests_.emplace_back(firstRequest, lastRequest);
}

void PaintWatch::watch(xcb_window_t window) {
    xcb_connection_t* conn = connection_->get();
    xcb_damage_damage_t damage = xcb_generate_id(conn);
    // Every drawing is reported by itself, in the order it happened, so
    // that a report is never folded into one from before a map or resize.
    xcb_void_cookie_t made =
        xcb_damage_create(conn, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    watched_[window] = {damage, made.sequence};
}

void PaintWatch::unwatch(xcb_window_t window, bool destroyed) {
    auto it = watched_.find(window);
    if (it == watched_.end()) {
        return;
    }
    if (!destroyed) {
        // Should the window be destroyed first, the server answers with an
        // error, which changes nothing here.
        xcb_damage_destroy(connection_->get(), it->second.damage);
        xcb_flush(connection_->get());
    }
    watched_.erase(it);
}

void PaintWatch::watchNew() {
    xcb_connection_t* conn = connection_->get();
    bool sent = false;
    for (xcb_window_t w : unwatched_) {
        if (damageUsable_ && windows_.known(w) && !watched_.contains(w)) {
            watch(w);
            sent = true;
        }
    }
    unwatched_.clear();
    if (!sizeUnknown_.empty()) {
        struct Asked {
            xcb_window_t window;
            xcb_get_geometry_cookie_t geometry;
            xcb_get_window_attributes_cookie_t attributes;
        };
        std::vector<Asked> asked;
        for (xcb_window_t w : sizeUnknown_) {
            asked.push_back({w, xcb_get_geometry(conn, w), xcb_get_window_attributes(conn, w)});
        }
        sizeUnknown_.clear();
        for (const Asked& a : asked) {
            Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, a.geometry, nullptr));
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(conn, a.attributes, nullptr));
            if (!g || !attributes || !windows_.known(a.window)) {
                continue;
            }
            windows_.created(a.window, outerBox(g->x, g->y, g->width, g->height, g->border_width),
                             g->border_width);
            if (attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
                // Put on the root while mapped, it got a pixmap anew.
                windows_.mapped(a.window, false);
            }
        }
    }
    if (sent) {
        // The next request's number tells later reports from the one the
        // server makes when a Damage object is made.
        xcb_no_operation(conn);
        xcb_flush(conn);
    }
}

}  // namespace peerlet::x11
