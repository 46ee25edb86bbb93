// SPDX-License-Identifier: Apache-2.0
// Where the screen was drawn between two captures: a Damage object on the
// root window, which reports drawing in every window inside it, read and
// emptied in one step. Private to peerlet/x11.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <memory>
#include <optional>
#include <vector>

#include "peerlet/cover.h"
#include "peerlet/platform.h"
#include "peerlet/x11/checked_connection.h"

namespace peerlet::x11 {

class ScreenChanges {
  public:
    explicit ScreenChanges(std::shared_ptr<Connection> connection);
    ScreenChanges(const ScreenChanges&) = delete;
    ScreenChanges& operator=(const ScreenChanges&) = delete;
    ~ScreenChanges();

    // Empties the record of what was drawn and asks for what it held: the
    // boxes drawn since the previous question (the whole screen at the
    // first). Asked with the server grabbed, so that nothing is drawn
    // between this and the reading of the screen; nothing is asked when the
    // server cannot tell.
    ::x11::Asked<xcb_xfixes_fetch_region_cookie_t> ask();
    // Those boxes, in root coordinates; nothing when the server cannot tell.
    std::optional<std::vector<Box>> take(::x11::Asked<xcb_xfixes_fetch_region_cookie_t> asked);
    // Whether the server keeps the record take() reads.
    bool live() const { return damage_ != 0 && connection_->ok(); }

  private:
    std::shared_ptr<Connection> connection_;
    std::uint32_t damage_ = 0;  // 0: the server offers no Damage or XFixes
    std::uint32_t region_ = 0;
};

// The rows of `area` that the boxes cover, counted from its top, ascending
// and merged.
std::vector<RowSpan> rowsCovered(const std::vector<Box>& boxes, const Box& area);

}  // namespace peerlet::x11
