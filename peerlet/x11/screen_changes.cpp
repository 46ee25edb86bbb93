// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/screen_changes.h"

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <algorithm>

namespace peerlet::x11 {

namespace {

// Lets the X server record what is drawn on the root and turns that record into boxes, and boxes
// into rows of an area. The constructor creates the server objects only after both extensions have
// answered with a sufficient version; until then damage_ stays 0, which makes ask() return an
// empty question and take() return nothing. ask() moves the record into region_ and requests its
// contents, and its result is handed to take(), which waits for the reply.
bool present(xcb_connection_t* conn, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(conn, extension);
    return data != nullptr && data->present != 0;
}

}  // namespace

ScreenChanges::ScreenChanges(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {
    xcb_connection_t* conn = connection_->get();
    // The presence test comes before the version requests because libxcb shuts down a connection
    // on which a request of an absent extension is sent.
    if (!connection_->ok() || !present(conn, &xcb_damage_id) || !present(conn, &xcb_xfixes_id)) {
        return;
    }
    // Each extension takes no other request of a client before its version.
    auto damageVersion =
        xcb_damage_query_version(conn, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION);
    auto fixesVersion =
        xcb_xfixes_query_version(conn, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION);
    // Both questions are already out when the first answer is awaited, so the two cost one round
    // trip.
    Reply<xcb_damage_query_version_reply_t> damage(
        xcb_damage_query_version_reply(conn, damageVersion, nullptr));
    Reply<xcb_xfixes_query_version_reply_t> fixes(
        xcb_xfixes_query_version_reply(conn, fixesVersion, nullptr));
    // Subtracting into a region needs Damage 1.1; regions need XFixes 2.
    if (!damage || !fixes || (damage->major_version == 1 && damage->minor_version < 1) ||
        fixes->major_version < 2) {
        return;
    }
    damage_ = xcb_generate_id(conn);
    region_ = xcb_generate_id(conn);
    // Non-empty: one event when drawing follows an empty record, which the
    // event readers pass over; the record itself is read by take().
    xcb_damage_create(conn, damage_, connection_->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_xfixes_create_region(conn, region_, 0, nullptr);
}

ScreenChanges::~ScreenChanges() {
    // Both ids are set together, so a nonzero damage_ also vouches for region_.
    if (damage_ != 0 && connection_->ok()) {
        xcb_damage_destroy(connection_->get(), damage_);
        xcb_xfixes_destroy_region(connection_->get(), region_);
        xcb_flush(connection_->get());
    }
}

::x11::Asked<xcb_xfixes_fetch_region_cookie_t> ScreenChanges::ask() {
    if (damage_ == 0 || !connection_->ok()) {
        return {};
    }
    xcb_connection_t* conn = connection_->get();
    xcb_damage_subtract(conn, damage_, XCB_NONE, region_);
    return {conn, xcb_xfixes_fetch_region(conn, region_)};
}

std::optional<std::vector<Box>> ScreenChanges::take(
    ::x11::Asked<xcb_xfixes_fetch_region_cookie_t> asked) {
    if (!asked) {
        return std::nullopt;
    }
    Reply<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(connection_->get(), asked.take(), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply.get());
    const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
    std::vector<Box> boxes;
    boxes.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const xcb_rectangle_t& r = rects[i];
        boxes.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
    }
    return boxes;
}

std::vector<RowSpan> rowsCovered(const std::vector<Box>& boxes, const Box& area) {
    std::vector<RowSpan> rows;
    for (const Box& b : boxes) {
        const Box inside = intersection(b, area);
        if (!inside.empty()) {
            rows.push_back({inside.y0 - area.y0, inside.y1 - area.y0});
        }
    }
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RowSpan> merged;
    for (const auto& r : rows) {
        if (!merged.empty() && r.first <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, r.end);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

}  // namespace peerlet::x11
