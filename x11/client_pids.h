// SPDX-License-Identifier: Apache-2.0
// The processes behind windows, as the X server knows them (X-Resource): the
// server's word, not the client's (_NET_WM_PID is what a client claims).
// Clients the server cannot name (those connected over TCP) have no pid.
#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "x11/connection.h"

namespace x11 {

class ClientPids {
  public:
    // The pid of the client that made `window`.
    std::optional<std::int32_t> of(xcb_window_t window) const;

  private:
    friend class ClientPidQuery;
    std::uint32_t clientBits_ = 0;
    std::unordered_map<std::uint32_t, std::int32_t> byClient_;
};

// The question goes out when the query is made and the answer is read by
// collect(), so that other requests can travel in between.
class ClientPidQuery {
  public:
    ClientPidQuery(const Connection& connection, const std::vector<xcb_window_t>& windows);
    // Empty when the server lacks X-Resource or the connection broke.
    ClientPids collect();

  private:
    xcb_connection_t* conn_ = nullptr;
    std::optional<xcb_res_query_client_ids_cookie_t> cookie_;
    std::uint32_t clientBits_ = 0;
};

// The value of a window's CARDINAL property of 32 bits (such as _NET_WM_PID).
std::optional<std::uint32_t> cardinalValue(const xcb_get_property_reply_t* reply);

}  // namespace x11
